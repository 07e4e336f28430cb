// Where the page's records go: into the study folder chosen on the setup address, or
// as downloads numbered per code in this browser. Every tab of the browser shares the
// folder and the numbers, so each save takes them under a lock all tabs share (the
// browser's Web Locks); nothing here is per tab.
//
// host: { status (the core's NewFileStatus, which a save's outcome is told in), locks
// (navigator.locks, or none), indexedDB () => indexedDB and storage () =>
// localStorage (either may throw),
// now () => Date.now(), random (n) => n random 32-bit numbers, step (name) => awaited
// between a folder save's steps }. The browser's own where none is given.
"use strict";

class TangramSaves {
  static kDownloadNumbers = "tangram-task.download-numbers";
  static kFolderLock = "tangram-task-folder-save";
  static kNumbersLock = "tangram-task-download-numbers";
  static kProbe = "tangram-task.probe";
  static kDatabase = "tangram-task-numbers";

  constructor(host = {}) {
    this.status = host.status;
    this.locks = "locks" in host ? host.locks : globalThis.navigator?.locks;
    this.storage = host.storage ?? (() => globalThis.localStorage);
    this.indexedDB = host.indexedDB ?? (() => globalThis.indexedDB);
    this.now = host.now ?? (() => Date.now());
    this.random = host.random ?? ((n) => Array.from(crypto.getRandomValues(new Uint32Array(n))));
    this.step = host.step ?? (() => undefined);
  }

  // job run while no other tab of this browser runs one under the lock's name.
  Locked(name, job) {
    return this.locks ? this.locks.request(name, job) : job();
  }

  // Why the browser keeps no numbers for the page (its storage full or refused), or null
  // where it keeps them: a number written and taken back, as a save writes one.
  async StorageProblem() {
    try {
      await this.Transaction((store) => {
        store.put(0, TangramSaves.kProbe);
        store.delete(TangramSaves.kProbe);
      });
      return null;
    } catch (error) {
      return TangramSaves.StorageWords(error);
    }
  }

  static StorageWords(error) {
    if (error?.name === "QuotaExceededError")
      return "this browser's storage for the page is full";
    if (error?.name === "SecurityError" || error?.name === "InvalidStateError")
      return "this browser does not let the page keep anything (its storage or cookies are blocked)";
    return "this browser keeps nothing for the page (" + (error?.message || String(error)) + ")";
  }

  // What the setup and start screens say where the numbers cannot be kept.
  static UnkeptWords(problem) {
    return "The records cannot be numbered per code here: " + problem + ". Each download is named with the "
      + "clock instead (P01_1767225600000123.txt: its milliseconds and three random digits), so no two sessions "
      + "share a name.";
  }

  // The number the next download under first (the code's first name) takes: one after
  // the last this browser gave, in any tab; where the browser cannot keep the number,
  // a number from the clock, the lock held until the clock has moved on.
  async DownloadNumber(first) {
    const take = async () => {
      try {
        return await this.Raise(first);
      } catch {
        const at = this.ClockNumber();
        while (this.now() * 1000 <= at)
          await new Promise((resolve) => setTimeout(resolve, 1));
        return at;
      }
    };
    try {
      return await this.Locked(TangramSaves.kNumbersLock, take);
    } catch {
      // A browser that refuses the lock too keeps nothing.
      return this.ClockNumber();
    }
  }

  // The code's number raised by one and kept, in one transaction of the browser's
  // database: each tab's runs after another's has ended and sees what it wrote (a
  // tab's localStorage may still show another's older value). A number an earlier
  // version of the page kept in localStorage is counted from.
  async Raise(first) {
    let earlier = 0;
    try {
      const numbers = JSON.parse(this.storage().getItem(TangramSaves.kDownloadNumbers) ?? "{}");
      if (Number.isSafeInteger(numbers?.[first]) && numbers[first] > 0)
        earlier = numbers[first];
    } catch {
      // Nothing kept there.
    }
    let k = null;
    await this.Transaction((store) => {
      const read = store.get(first);
      read.onsuccess = () => {
        k = Math.max(Number.isSafeInteger(read.result) && read.result > 0 ? read.result : 0, earlier) + 1;
        store.put(k, first);
      };
    });
    return k;
  }

  // work(store) run in a readwrite transaction on the numbers; resolves once the
  // database has kept all it wrote.
  Transaction(work) {
    return new Promise((resolve, reject) => {
      const opening = this.indexedDB().open(TangramSaves.kDatabase, 1);
      opening.onupgradeneeded = () => opening.result.createObjectStore("numbers");
      opening.onerror = () => reject(opening.error);
      opening.onsuccess = () => {
        const db = opening.result;
        try {
          const transaction = db.transaction("numbers", "readwrite");
          transaction.oncomplete = () => {
            db.close();
            resolve();
          };
          transaction.onerror = transaction.onabort = () => {
            db.close();
            reject(transaction.error ?? new Error("the browser's database gave up the write"));
          };
          work(transaction.objectStore("numbers"));
        } catch (error) {
          db.close();
          reject(error);
        }
      };
    });
  }

  // The clock's milliseconds and three random digits, each taken once in this tab: two
  // tabs that cannot share a lock are told apart too, and a count per code reaches no
  // such number.
  ClockNumber() {
    const at = Math.max(this.now() * 1000 + this.random(1)[0] % 1000, (this.lastClock ?? 0) + 1);
    this.lastClock = at;
    return at;
  }

  // The record's bytes written whole under a temporary name beside the records (a
  // leading dot and ".tmp", which no record and no search takes; without the dot where
  // the browser refuses one); the browser itself writes them aside until they are whole.
  async WriteAside(folder, bytes) {
    const random = this.random(2).map((n) => n.toString(16).padStart(8, "0"));
    let handle = null;
    let name = "";
    for (const dot of [".", ""]) {
      name = dot + "tangram-save-" + random.join("") + ".tmp";
      try {
        handle = await folder.getFileHandle(name, { create: true });
        break;
      } catch (error) {
        if (error.name !== "TypeError" || !dot)
          throw error;
      }
    }
    const pending = { handle, name };
    try {
      await this.step("created");
      const writable = await handle.createWritable();
      await writable.write(bytes);
      await this.step("written");
      await writable.close();
      await this.step("closed");
    } catch (error) {
      await folder.removeEntry(name).catch(() => {});
      throw error;
    }
    return pending;
  }

  // Whether anything has the name; a folder of that name is passed over as taken.
  static async Taken(folder, name) {
    try {
      await folder.getFileHandle(name);
      return true;
    } catch (error) {
      if (error.name === "TypeMismatchError")
        return true;
      if (error.name !== "NotFoundError")
        throw error;
      return false;
    }
  }

  // The first free number in the folder. The record is written whole aside first and
  // only then given its name, so a record's name never holds less than the whole record.
  // Naming replaces what has the name, so the free name is found and taken under the
  // lock every tab shares: no other save of this browser comes between.
  async SaveInFolder(folder, fileName, bytes, nextNumber, loneLogAside = () => null) {
    let name = fileName(1);
    let pending = null;
    try {
      pending = await this.WriteAside(folder, bytes);
      const give = async () => {
        // The folder's names tell the number, as on the desktop; a name taken since is
        // passed over.
        const names = [];
        for await (const held of folder.keys())
          names.push(held);
        for (;;) {
          name = fileName(nextNumber(names));
          if (await TangramSaves.Taken(folder, name)) {
            names.push(name);
            continue;
          }
          // A log left without its record keeps none of the number: it goes aside under
          // a name no record or log has, and is never replaced.
          const lone = loneLogAside(names, name);
          if (lone) {
            if (await TangramSaves.Taken(folder, lone.aside)) {
              names.push(lone.aside);
              continue;
            }
            const log = await folder.getFileHandle(lone.log);
            await log.move(lone.aside);
            names.push(lone.aside);
            await this.step("log set aside");
          }
          await pending.handle.move(name);
          pending = null;
          await this.step("named");
          return { status: this.status.Written, name };
        }
      };
      return await this.Locked(TangramSaves.kFolderLock, give);
    } catch (error) {
      return { status: this.status.Failed, name, reason: error.message || String(error) };
    } finally {
      if (pending)
        await folder.removeEntry(pending.name).catch(() => {});
    }
  }
}

if (typeof module !== "undefined")
  module.exports = { TangramSaves };
