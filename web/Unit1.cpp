// The task's core for the browser: the core's flow behind a small interface that the
// page's form (TangramForm in Unit1.js) draws and routes presses through. The page
// keeps no rule of its own; geometry, hit test, selection, the flow and the record's
// bytes are here.
#include "board.h"
#include "form_values.h"
#include "name_rules_web.h"
#include "picture.h"
#include "press_log.h"
#include "result_record.h"
#include "start_rules.h"
#include "task_clock.h"
#include "task_flow.h"
#include "whole_file.h"

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

using emscripten::val;

namespace {

std::optional<Stimuli> g_keptStimuli;

} // namespace

// TaskCore: the task's core for the page, the host the flow asks, with the page's
// script (TangramForm) as the form that draws it.
class TaskCore : public TaskMachine {
public:
    explicit TaskCore(val page) : m_page(std::move(page)), m_flow(*this) {}

    // FormCreate: start-up with the page's arguments (the program first, then
    // "file=P01" and the rest of the address's query).
    void FormCreate(const std::vector<std::string>& arguments) { m_flow.Start(arguments); }
    void WindowDrawn() { m_flow.WindowDrawn(); }

    // The page's arguments judged as start-up judges them, before the start screen's
    // press, while the experimenter who opened the address is still there: false after
    // the refusal's box, once the task has ended.
    bool JudgeStart(const std::vector<std::string>& arguments)
    {
        const std::string prefix = OutputPrefixFromArguments(arguments, ClockPrefix(LocalNow()));
        const std::string refused = AddressRefusal(arguments, prefix, VisibleName(prefix));
        if (refused.empty())
            return true;
        m_flow.Refuse(refused);
        return false;
    }

    // Where the record goes into a session's data, not into a file: the code as given.
    void KeepPrefix(const std::string& prefix) { m_flow.KeepPrefix(prefix); }

    // No check of the pictures' folder comes before a session in a browser: a missing
    // picture may stop the board as a damaged one does. Inside a longer session (a
    // jsPsych timeline) the ways out can be closed.
    void RefuseMissingPictures(bool refused) { m_missingRefused = refused; }
    void AllowLeave(bool allowed) { m_flow.AllowLeave(allowed); }
    void EndOnError(bool ending) { m_flow.EndOnError(ending); }
    // A reason the page found why the task cannot run (the browser's own): told, and the
    // task ends.
    void Refuse(const std::string& message) { m_flow.Refuse(message); }
    // Where the task is, and whether the panel is on the screen taking presses.
    FlowPhase Phase() const { return m_flow.phase(); }
    bool BoardShown() const { return m_flow.boardShown(); }

    // The pictures the page put in its files; fetchFailures holds { n, reason } for
    // each the server had but would not give.
    void StimuliRead(val fetchFailures)
    {
        Stimuli stimuli = ReadStimuli();
        std::vector<FetchFailure> failures;
        const auto count = fetchFailures["length"].as<unsigned>();
        for (unsigned i = 0; i < count; ++i)
            failures.push_back({ fetchFailures[i]["n"].as<int>(), fetchFailures[i]["reason"].as<std::string>() });
        JudgeFetched(stimuli, failures, m_missingRefused);
        m_flow.PicturesRead(std::move(stimuli));
    }

    // The pictures this form read, kept for a later form; that form takes them instead
    // of reading the same files again (false: none kept).
    void KeepStimuli() { g_keptStimuli = CopiedStimuli(m_flow.stimuli()); }
    bool StimuliKept()
    {
        if (!g_keptStimuli)
            return false;
        m_flow.PicturesRead(CopiedStimuli(*g_keptStimuli));
        return true;
    }

    // Timer1's tick; the board's items to draw, bottom to top ({ kind, n, name, bounds,
    // outline } with outline the frame's width of line, 0 for a tile), or null when a
    // picture stopped the build (the box has been shown).
    val Timer1Timer()
    {
        if (!m_flow.BuildBoard())
            return val::null();
        val items = val::array();
        for (const BoardItem& placed : m_flow.board().items()) {
            val item = val::object();
            item.set("kind", placed.kind);
            item.set("n", placed.n);
            item.set("name", ItemName(placed.kind, placed.n));
            item.set("bounds", RectValue(placed.bounds));
            item.set("outline", placed.kind == ItemKind::Tile ? 0 : OutlineWidth(placed.bounds, kFramePenWidth));
            items.call<void>("push", item);
        }
        return items;
    }

    static std::string ItemName(ItemKind kind, int n) { return kind == ItemKind::Tile ? TileName(n) : FrameName(n); }

    // The panel fitted to a window of that many CSS pixels: its corner, its scale, and
    // whether it can be shown at all. Once the board is built, presses land on it there.
    val PlacePanel(int width, int height)
    {
        const PanelFit fit = FitPanel(width, height);
        if (m_flow.boardBuilt())
            m_flow.ShowBoard(fit);
        val at = val::object();
        at.set("x", fit.origin.x);
        at.set("y", fit.origin.y);
        at.set("scale", fit.scale);
        at.set("legible", fit.legible);
        return at;
    }

    // Picture n as RGBA rows for the page's image data; null for none.
    val TilePixels(int n)
    {
        m_rgba.clear();
        if (n < 1 || n > kTileCount)
            return val::null();
        const Picture& picture = m_flow.stimuli()[n].value;
        if (!picture.pixels)
            return val::null();
        const std::size_t count = std::size_t(picture.width) * std::size_t(picture.height);
        m_rgba.resize(count * 4);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t pixel = picture.pixels[i];
            m_rgba[4 * i] = std::uint8_t(pixel >> 16);
            m_rgba[4 * i + 1] = std::uint8_t(pixel >> 8);
            m_rgba[4 * i + 2] = std::uint8_t(pixel);
            m_rgba[4 * i + 3] = 255;
        }
        val shown = val::object();
        shown.set("width", picture.width);
        shown.set("height", picture.height);
        shown.set("rgba", val(emscripten::typed_memory_view(m_rgba.size(), m_rgba.data())));
        return shown;
    }

    // FormMouseDown: a press at a point of the page, in CSS pixels, and what it changed.
    val FormMouseDown(int x, int y) { return AnswerValue(m_flow.PressAt({ x, y })); }

    // FormKeyDown: a key (a KeyboardEvent's key) pressed on the page, and what the page
    // does with its button.
    KeyAction FormKeyDown(const std::string& key, bool buttonFocused, bool buttonEnabled)
    {
        return m_flow.KeyDown(KeyOf(key), buttonFocused, buttonEnabled);
    }

    // The task clock's start and stop readings, in milliseconds on the page's
    // performance.now(): the record's duration is the one less the other.
    double ClockStart() const { return Milliseconds(m_flow.state().StartCounter); }
    double ClockStop() const { return Milliseconds(m_flow.state().StopCounter); }
    // A reading of performance.now() as whole milliseconds since the clock's start,
    // rounded as the record's duration is: times taken this way add up to it exactly.
    int Elapsed(double at) const
    {
        const TaskState& state = m_flow.state();
        return static_cast<int>(DurationMilliseconds(state.StartCounter, Reading(at), state.CounterFrequency));
    }

    // A run that no participant makes (a study's own test of its timeline): the record
    // says so in compmac, which a machine fills only with an Ethernet address or
    // nothing. With a clock set, the task clock reads it instead of the page's.
    void Simulated() { m_flow.Simulate(); }
    void SimulatedClock(double at) { m_clock = Reading(at); }
    // The board without pictures, for a run that shows none.
    bool SimulatedBoard() { return m_flow.BuildBoardWithoutPictures(); }
    // A press on picture n's frame, as a press on the board lands.
    val PressPicture(int n) { return AnswerValue(m_flow.PressPicture(n)); }

    std::string Outline(int n) const { return CssColour(m_flow.board().outline(n)); }
    std::string CountColour() const { return CssColour(m_flow.board().countColour()); }

    // bt_dalejClick's first step: the record's bytes, which the page saves.
    val MakeRecord()
    {
        m_record = m_flow.MakeRecord();
        return val(emscripten::typed_memory_view(m_record.size(), m_record.data()));
    }
    // The number the next record takes in a folder holding these names, as a save on
    // the desktop finds it: by the records' names alone.
    double NextRecordNumber(val names) const
    {
        const std::set<std::string> held = NameSet(names);
        const auto exists = [&held](const std::string& name) { return held.count(name) > 0; };
        return static_cast<double>(FindRecordNumbers(m_flow.state().OutputPrefix, exists).next);
    }
    // A press log left without its record under the name record is about to take is
    // moved aside first, as the desktop's save does, so that it is never taken for the
    // new record's: { log, aside } with aside the first such name free among names, or
    // null where no log is there.
    val LoneLogAside(val names, const std::string& record) const
    {
        const std::set<std::string> held = NameSet(names);
        const std::string log = PressLogFileName(record);
        if (held.count(log) == 0)
            return val::null();
        std::int64_t n = 1;
        while (held.count(SetAsideLogFileName(log, n)) > 0)
            ++n;
        val aside = val::object();
        aside.set("log", log);
        aside.set("aside", SetAsideLogFileName(log, n));
        return aside;
    }
    static std::set<std::string> NameSet(val names)
    {
        std::set<std::string> held;
        const auto count = names["length"].as<unsigned>();
        for (unsigned i = 0; i < count; ++i)
            held.insert(names[i].as<std::string>());
        return held;
    }
    std::string FileName(double k) const { return ResultFileName(m_flow.state().OutputPrefix, static_cast<std::int64_t>(k)); }
    // The save's outcome, with the reason where it failed.
    void Saved(NewFileStatus status, const std::string& name, const std::string& reason)
    {
        m_flow.Saved(NewFile { status, name, reason });
    }
    // The record's fields as it was made, key and value as the record's reader gives
    // them back (a right-aligned value without its padding), for the page's own data.
    val RecordFields() const
    {
        val fields = val::object();
        const ParsedRecord parsed = ParseResultRecord(m_record);
        if (!parsed.ok())
            return fields;
        for (const RecordField& field : kRecordFields)
            fields.set(std::string(field.key), FieldValue(field, parsed.value));
        return fields;
    }

    // The host: the machine's half comes from the browser's host facts.
    std::int64_t Counter() override { return m_clock ? *m_clock : TaskMachine::Counter(); }
    MonitorFacts Monitor() override
    {
        const val monitor = m_page.call<val>("Monitor");
        return { 0, monitor["width"].as<int>(), monitor["height"].as<int>(), monitor["refreshRate"].as<std::int32_t>() };
    }
    NewPair Save(const std::string&, const std::string&, const std::string&) override
    {
        return { { NewFileStatus::Failed, {}, "the page saves its records itself" }, {}, {}, {} };
    }
    // The browser's downloads or the folder the page was given take the record.
    Outcome<std::string> ProbeSaveFolder(const std::string& folder) override { return { Went::Well, folder, {} }; }
    void ShowError(const std::string& message) override { m_page.call<void>("ShowError", message); }
    void ArmTimer() override { m_page.call<void>("ArmTimer"); }
    void Halt() override { m_page.call<void>("Halt"); }

private:
    // The task clock's counter for a reading of performance.now(), as it reads it.
    static std::int64_t Reading(double at) { return std::llround(at * 1000.0); }
    double Milliseconds(std::int64_t counter) const
    {
        const std::int64_t frequency = m_flow.state().CounterFrequency;
        return frequency > 0 ? static_cast<double>(counter) * 1000.0 / static_cast<double>(frequency) : 0.0;
    }

    val m_page;
    TaskFlow m_flow;
    std::vector<std::uint8_t> m_rgba;
    std::string m_record;
    bool m_missingRefused = false;
    std::optional<std::int64_t> m_clock;
};

EMSCRIPTEN_BINDINGS(tangram_task)
{
    emscripten::register_vector<std::string>("StringList");
    emscripten::enum_<KeyAction>("KeyAction")
        .value("Swallow", KeyAction::Swallow)
        .value("Halt", KeyAction::Halt)
        .value("FocusButton", KeyAction::FocusButton)
        .value("PressButton", KeyAction::PressButton);
    emscripten::enum_<PressResult>("PressResult")
        .value("Nothing", PressResult::Nothing)
        .value("Leave", PressResult::Leave)
        .value("Pressed", PressResult::Pressed);
    emscripten::enum_<FlowPhase>("FlowPhase")
        .value("Starting", FlowPhase::Starting)
        .value("Board", FlowPhase::Board)
        .value("Saving", FlowPhase::Saving)
        .value("Ended", FlowPhase::Ended);
    emscripten::enum_<ItemKind>("ItemKind")
        .value("Tile", ItemKind::Tile)
        .value("Frame", ItemKind::Frame);
    emscripten::enum_<NewFileStatus>("NewFileStatus")
        .value("Written", NewFileStatus::Written)
        .value("NameTaken", NewFileStatus::NameTaken)
        .value("Failed", NewFileStatus::Failed);
    emscripten::function("Layout", &Layout);
    emscripten::function("ItemName", &TaskCore::ItemName);
    emscripten::function("MisspeltCodeKey", &MisspeltCodeKey);
    emscripten::class_<TaskCore>("TaskCore")
        .constructor<val>()
        .function("FormCreate", &TaskCore::FormCreate)
        .function("WindowDrawn", &TaskCore::WindowDrawn)
        .function("JudgeStart", &TaskCore::JudgeStart)
        .function("KeepPrefix", &TaskCore::KeepPrefix)
        .function("RefuseMissingPictures", &TaskCore::RefuseMissingPictures)
        .function("AllowLeave", &TaskCore::AllowLeave)
        .function("EndOnError", &TaskCore::EndOnError)
        .function("Refuse", &TaskCore::Refuse)
        .function("Phase", &TaskCore::Phase)
        .function("BoardShown", &TaskCore::BoardShown)
        .function("StimuliRead", &TaskCore::StimuliRead)
        .function("KeepStimuli", &TaskCore::KeepStimuli)
        .function("StimuliKept", &TaskCore::StimuliKept)
        .function("Timer1Timer", &TaskCore::Timer1Timer)
        .function("PlacePanel", &TaskCore::PlacePanel)
        .function("TilePixels", &TaskCore::TilePixels)
        .function("FormMouseDown", &TaskCore::FormMouseDown)
        .function("FormKeyDown", &TaskCore::FormKeyDown)
        .function("ClockStart", &TaskCore::ClockStart)
        .function("ClockStop", &TaskCore::ClockStop)
        .function("Elapsed", &TaskCore::Elapsed)
        .function("Simulated", &TaskCore::Simulated)
        .function("SimulatedClock", &TaskCore::SimulatedClock)
        .function("SimulatedBoard", &TaskCore::SimulatedBoard)
        .function("PressPicture", &TaskCore::PressPicture)
        .function("Outline", &TaskCore::Outline)
        .function("CountColour", &TaskCore::CountColour)
        .function("MakeRecord", &TaskCore::MakeRecord)
        .function("NextRecordNumber", &TaskCore::NextRecordNumber)
        .function("FileName", &TaskCore::FileName)
        .function("LoneLogAside", &TaskCore::LoneLogAside)
        .function("Saved", &TaskCore::Saved)
        .function("RecordFields", &TaskCore::RecordFields);
}
