#pragma once

// Where LD_PRELOAD stands in for a system call on Linux, this does on Windows: while one
// lives, this program's calls of one system function go to a stand-in. It rewrites the
// program's own import table, so the system's own libraries still get the real one.
#include "winapi.h"

#include <cstring>

class SystemStandIn {
public:
    // dll as the program imports from it ("KERNEL32.dll", in any case), the function by name.
    SystemStandIn(const char* dll, const char* function, const void* standIn)
    {
        auto* base = reinterpret_cast<unsigned char*>(GetModuleHandleW(nullptr));
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* module = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
             imports.VirtualAddress && module->Name; ++module) {
            if (_stricmp(reinterpret_cast<const char*>(base + module->Name), dll) != 0)
                continue;
            const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
            for (; names->u1.AddressOfData; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                    continue;
                const auto* named = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(named->Name), function) == 0) {
                    m_slot = reinterpret_cast<const void**>(&slots->u1.Function);
                    m_original = *m_slot;
                    Put(standIn);
                    return;
                }
            }
        }
    }
    ~SystemStandIn()
    {
        if (m_slot)
            Put(m_original);
    }
    SystemStandIn(const SystemStandIn&) = delete;
    SystemStandIn& operator=(const SystemStandIn&) = delete;

    // The program calls the function at all, so that the stand-in takes its calls.
    bool standing() const { return m_slot != nullptr; }

private:
    void Put(const void* function)
    {
        DWORD protection = 0;
        VirtualProtect(m_slot, sizeof *m_slot, PAGE_READWRITE, &protection);
        *m_slot = function;
        VirtualProtect(m_slot, sizeof *m_slot, protection, &protection);
    }

    const void** m_slot = nullptr;
    const void* m_original = nullptr;
};
