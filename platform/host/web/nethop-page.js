// Nethop's page: starts the machine (nethop.js and nethop.wasm) with the query's command
// line, and lends it the canvas, WebAudio, the keyboard, taps, the first gamepad and a
// folder kept in IndexedDB. The machine calls Module.page at its retrace starts and while its
// program halts.
'use strict';
(function () {
  const query = new URLSearchParams(location.search);
  const layout = document.getElementById('layout');
  const frame = document.getElementById('frame');
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const consoleBox = document.getElementById('console');
  const messageBox = document.getElementById('message');
  const keepButton = document.getElementById('keep');
  const replayNote = document.getElementById('replay');
  const touchPad = document.getElementById('touch');
  const infoButton = document.getElementById('info');
  const FOLDER = '/dos';
  const SCRIPT_FILE = '/session.txt';
  const SCRIPT_MAX = 64 << 20;  // bytes; the program refuses a larger script too
  const REPLAY_MAX = 1 << 20;   // bytes; the program refuses a larger replay too
  // A shared replay: the address's fragment holds it (#replay=, deflate-raw then
  // base64url), so it never reaches a server. It plays as the script, from a file of this
  // name in the program's first folder, which the program's messages name.
  const REPLAY_PREFIX = '#replay=';
  const REPLAY_FILE = 'replay.txt';
  const LINK_MAX = 2000000;  // characters; browsers take addresses of about this length
  const replayData = location.hash.startsWith(REPLAY_PREFIX) ? location.hash.slice(REPLAY_PREFIX.length) : null;
  const replayButtons = {
    save: document.getElementById('saveReplay'), share: document.getElementById('share'),
    skip: document.getElementById('skip'), play: document.getElementById('play'),
  };
  const linkBox = document.getElementById('link');
  const summaryBox = document.getElementById('summary');

  // What tests read: set when the machine stops at ?stopAt or the program ends. A map
  // without a prototype, so that a shot named __proto__ is kept like any other.
  const shots = Object.create(null);
  let consoleText = '';
  let errorText = '';  // what the program said on standard error, for a refusal
  let stoppedAt = null;
  // What tests and measurements follow while the program runs; kept counts the saves
  // whose IndexedDB transaction has completed, forgotten the removals.
  const stats = { firstPicture: null, frameWork: [], retrace: 0, shots, kept: 0, forgotten: 0,
                  draws: 0, clip: null, screen: 0, place: 0, drops: 0, vibrations: 0 };
  window.nethopStats = stats;

  function say(text) {
    messageBox.textContent = text;
  }

  function print(line) {
    consoleText += line + '\n';
    consoleBox.textContent = consoleText;
  }

  function printError(line) {
    errorText += line + '\n';
    print(line);
  }

  // Ends the page's start with a message, for tests as for people; the program (loaded
  // next) waits for a run dependency that never goes.
  function refuse(text) {
    say(text);
    window.nethop = { retrace: 0, exitCode: 2, console: consoleText + text + '\n', shots };
    if (!window.Module || !window.Module.page)
      window.Module = { preRun: [() => Module.addRunDependency('refused')], onAbort: () => {} };
  }

  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    refuse('Nethop needs WebAssembly, which this browser does not offer or has turned off.');
    return;
  }

  // ---- The command line: host options from the query, then the command word --------

  const args = [];
  const stopAt = query.get('stopAt');
  if (stopAt !== null) {
    if (!/^[0-9]{1,10}$/.test(stopAt) || Number(stopAt) < 1 || Number(stopAt) > 4294967295) {
      refuse('?stopAt needs a retrace number from 1 to 4294967295, not "' + stopAt + '".');
      return;
    }
    args.push('--until=' + stopAt);
  }
  if (query.get('machine')) args.push('--machine=' + query.get('machine'));
  // The query's switches, each read for its value: on when empty (?noPause), 1, true or
  // yes, off when 0, false or no (in any case), null when absent (its default). Any other
  // value is refused rather than taken for either.
  const flags = {};
  for (const name of ['noPause', 'fast', 'audioTap', 'touch']) {
    const value = query.get(name);
    const word = value === null ? null : value.toLowerCase();
    if (word === null) flags[name] = null;
    else if (['', '1', 'true', 'yes'].includes(word)) flags[name] = true;
    else if (['0', 'false', 'no'].includes(word)) flags[name] = false;
    else {
      refuse('?' + name + ' is on (nothing, 1, true or yes) or off (0, false or no), not "' +
             value + '".');
      return;
    }
  }
  if (flags.noPause) args.push('--no-pause');
  // The script comes from the page's own server only: a link must not drive the game
  // with a script from elsewhere or one written into the address itself.
  const scriptUrl = query.get('script');
  let scriptAddress = null;
  if (scriptUrl) {
    try {
      scriptAddress = new URL(scriptUrl, location.href);
    } catch (e) {
      scriptAddress = null;
    }
    if (!scriptAddress || scriptAddress.origin !== location.origin ||
        scriptAddress.protocol === 'data:' || scriptAddress.protocol === 'blob:') {
      refuse('?script takes the path of a script on this page\'s own server, not "' + scriptUrl + '".');
      return;
    }
    args.push('--script=' + SCRIPT_FILE);
  }
  if (replayData !== null) {
    if (scriptUrl) {
      refuse('A link plays a shared replay or a ?script, not both.');
      return;
    }
    args.push('--script=' + REPLAY_FILE);
  }
  // The command word and its arguments only: host options (--headless, --data-dir, ...)
  // are the page's to give.
  const words = [];
  if (query.get('cmd')) {
    words.push(query.get('cmd'));
    words.push(...(query.get('args') || '').split(' ').filter(a => a !== ''));
  }
  const option = words.find(w => w.startsWith('--'));
  if (option !== undefined) {
    refuse('?cmd and ?args take a command word and its arguments; "' + option +
           '" is a host option, which the page does not take from its address.');
    return;
  }
  args.push(...words);
  const SCALES = ['sharp', 'integer', 'stretch'];
  const scale = query.get('scale') || 'sharp';
  if (!SCALES.includes(scale)) {
    refuse('?scale is sharp, integer or stretch, not "' + scale + '".');
    return;
  }

  // ---- The DOS folder in IndexedDB ---------------------------------------------------

  // The folder's files in IndexedDB, one record a file, as emscripten's IDBFS keeps them
  // (so a folder stored by an earlier page is read): database FOLDER, store FILE_DATA,
  // key the file's path, value { timestamp, mode, contents }. A save stores only the file
  // saved, so two tabs never delete each other's files, and the other tabs are told.
  const DB_VERSION = 21;
  const DB_STORE = 'FILE_DATA';
  const folder = {
    db: null,             // open when the folder is stored
    storing: !scriptUrl,  // a script's run keeps its saves only when the visitor asks
    scratch: replayData !== null,  // a shared replay's: never stored, the stored one never read
    unkept: new Set(),    // paths this run saved while not storing
    channel: null,        // the other tabs of this page
  };

  const NO_STORE = 'settings and high scores last only until the page is closed.';

  function idbUsable() {
    try {
      return typeof indexedDB === 'object' && indexedDB !== null;
    } catch (e) {
      return false;  // some private windows throw on the mere look
    }
  }

  function dbOpen() {
    return new Promise((resolve, reject) => {
      const request = indexedDB.open(FOLDER, DB_VERSION);
      request.onupgradeneeded = () => {
        const db = request.result;
        const store = db.objectStoreNames.contains(DB_STORE)
          ? request.transaction.objectStore(DB_STORE) : db.createObjectStore(DB_STORE);
        if (!store.indexNames.contains('timestamp')) store.createIndex('timestamp', 'timestamp', { unique: false });
      };
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
      request.onblocked = () => reject(new Error('another tab holds an older version open'));
    });
  }

  // A stored record put into the file system; false when it cannot be (a damaged record).
  function recordRestore(path, value) {
    const FS = Module.FS;
    const S_IFMT = 0o170000, S_IFDIR = 0o040000, S_IFREG = 0o100000;
    if (typeof path !== 'string' || !value || typeof value !== 'object' || typeof value.mode !== 'number')
      return false;
    const parts = path.split('/');
    if (path === FOLDER) return (value.mode & S_IFMT) === S_IFDIR;
    if (!path.startsWith(FOLDER + '/') || parts.slice(2).some(p => p === '' || p === '.' || p === '..'))
      return false;
    try {
      if ((value.mode & S_IFMT) === S_IFDIR) {
        if (!FS.analyzePath(path).exists) FS.mkdir(path);
        return true;
      }
      if ((value.mode & S_IFMT) !== S_IFREG || !(value.contents instanceof Uint8Array)) return false;
      FS.writeFile(path, value.contents);
      FS.chmod(path, value.mode & 0o7777);
      const time = value.timestamp instanceof Date ? value.timestamp.getTime() : NaN;
      if (Number.isFinite(time)) FS.utime(path, time, time);
      return true;
    } catch (e) {
      return false;
    }
  }

  // The stored folder into FOLDER; records that cannot be restored are removed, and the
  // rest of the folder stays stored. Resolves with the damaged records' paths.
  function folderRestore(db) {
    return new Promise((resolve, reject) => {
      const damaged = [];
      const records = [];
      const transaction = db.transaction([DB_STORE], 'readwrite');
      const store = transaction.objectStore(DB_STORE);
      const cursorRequest = store.openCursor();
      cursorRequest.onsuccess = () => {
        const cursor = cursorRequest.result;
        if (cursor) {
          records.push([cursor.key, cursor.value]);
          cursor.continue();
          return;
        }
        // Folders before the files in them.
        records.sort((x, y) => (String(x[0]) < String(y[0]) ? -1 : 1));
        for (const [key, value] of records) {
          if (recordRestore(key, value)) continue;
          damaged.push(String(key));
          store.delete(key);
        }
      };
      transaction.oncomplete = () => resolve(damaged);
      transaction.onerror = () => reject(transaction.error);
    });
  }

  function folderMount() {
    Module.FS.mkdir(FOLDER);
    if (folder.scratch) return;
    if (!idbUsable()) {
      say('This browser gives the page no IndexedDB storage (a private window?): ' + NO_STORE);
      return;
    }
    Module.addRunDependency('folder');
    dbOpen().then(db => folderRestore(db).then(damaged => {
      folder.db = db;
      if (damaged.length)
        say('The stored folder held ' + damaged.length + ' damaged record' + (damaged.length > 1 ? 's' : '') +
            ', now removed (' + damaged.join(', ') + '); the rest of the folder is kept.');
      if (typeof BroadcastChannel === 'function') {
        folder.channel = new BroadcastChannel('nethop:' + FOLDER);
        folder.channel.onmessage = event => folderTake(event.data);
      }
    })).catch(error => {
      say('The folder stored in this browser\'s IndexedDB is damaged and cannot be read (' +
          (error && (error.message || error.name) || error) + '): ' + NO_STORE);
    }).finally(() => Module.removeRunDependency('folder'));
  }

  // Another tab stored or removed a file: this tab's copy follows, so that its next save of
  // the same file starts from what is stored.
  function folderTake(path) {
    if (!folder.db || !folder.storing || typeof path !== 'string') return;
    const request = folder.db.transaction([DB_STORE], 'readonly').objectStore(DB_STORE).get(path);
    request.onsuccess = () => {
      bestUpdate();
      if (request.result) {
        recordRestore(path, request.result);
      } else {
        try {
          Module.FS.unlink(path);  // the other tab removed it
        } catch (e) {
          // not here either
        }
      }
    };
  }

  // One file of the folder into IndexedDB; resolves true when its transaction completed.
  function fileStore(path) {
    return new Promise(resolve => {
      let done = false;
      const fail = error => {
        if (done) return;
        done = true;
        say('Could not store the saved file in the browser\'s IndexedDB: ' + (error && (error.message || error.name) || error));
        resolve(false);
      };
      try {
        const FS = Module.FS;
        const stat = FS.stat(path);
        const value = { timestamp: new Date(stat.mtime), mode: stat.mode, contents: FS.readFile(path) };
        const transaction = folder.db.transaction([DB_STORE], 'readwrite');
        transaction.objectStore(DB_STORE).put(value, path);
        transaction.oncomplete = () => {
          done = true;
          stats.kept++;
          if (folder.channel) folder.channel.postMessage(path);
          resolve(true);
        };
        transaction.onerror = () => fail(transaction.error);
        transaction.onabort = () => fail(transaction.error);
      } catch (error) {
        fail(error);
      }
    });
  }

  // A file of the folder changed: its record follows (store or forget, resolving true when
  // done), unless this run does not store; 1 when nothing failed.
  function recordFollow(name, follow) {
    const path = name.startsWith('/') ? name : FOLDER + '/' + name;
    bestUpdate();
    if (!folder.db) return Promise.resolve(1);
    if (!folder.storing) {
      folder.unkept.add(path);
      return Promise.resolve(1);
    }
    return follow(path).then(ok => (ok ? 1 : 0));
  }

  // The program saved a file (its name as the program gave it, in FOLDER).
  function keep(name) {
    return recordFollow(name, fileStore);
  }

  // A kept replay left its name (removed, or moved to another): its record goes too.
  function forget(name) {
    return recordFollow(name, fileForget);
  }

  // One file's record out of IndexedDB; resolves true when its transaction completed. The
  // other tabs are told, as of a store, and find the record gone.
  function fileForget(path) {
    return new Promise(resolve => {
      const fail = error => {
        say('Could not remove a file from the browser\'s IndexedDB: ' + (error && (error.message || error.name) || error));
        resolve(false);
      };
      try {
        const transaction = folder.db.transaction([DB_STORE], 'readwrite');
        transaction.objectStore(DB_STORE).delete(path);
        transaction.oncomplete = () => {
          stats.forgotten++;
          if (folder.channel) folder.channel.postMessage(path);
          resolve(true);
        };
        transaction.onabort = () => fail(transaction.error);
      } catch (error) {
        fail(error);
      }
    });
  }

  // The visitor asks to keep what a script's run saves: what it saved so far (and the
  // kept replays it removed), and from now on every save.
  function keepAsked() {
    folder.storing = true;
    keepButton.hidden = true;
    replayNote.textContent = folder.db ? 'What this run saves is kept in this browser.' : '';
    const paths = [...folder.unkept];
    folder.unkept.clear();
    if (folder.db) paths.forEach(p => (Module.FS.analyzePath(p).exists ? fileStore(p) : fileForget(p)));
  }

  // ---- Replays: saved, shared as links, played from a link or a dropped file ---------------

  function base64url(bytes) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  async function replayLink(bytes) {
    const packed = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    const data = base64url(new Uint8Array(await new Response(packed).arrayBuffer()));
    return location.origin + location.pathname + REPLAY_PREFIX + data;
  }

  // The fragment's replay unpacked, refused past REPLAY_MAX bytes however small the link,
  // as soon as the unpacking passes it.
  async function replayUnpack(data) {
    if (data === '') throw new Error('it holds no replay');
    let bytes;
    try {
      if (!/^[A-Za-z0-9_-]*$/.test(data)) throw new Error();
      const binary = atob(data.replace(/-/g, '+').replace(/_/g, '/') + '='.repeat((4 - data.length % 4) % 4));
      bytes = Uint8Array.from(binary, c => c.charCodeAt(0));
    } catch (e) {
      throw new Error('it is not base64url text');
    }
    const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw')).getReader();
    const parts = [];
    let total = 0;
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        total += value.length;
        if (total > REPLAY_MAX) throw Object.assign(new Error('it unpacks to more than 1 MiB, too large for a replay'), { large: true });
        parts.push(value);
      }
    } catch (error) {
      reader.cancel().catch(() => {});
      throw error.large ? error : new Error('it does not unpack (' + error.message.replace(/\.$/, '') + ')');
    }
    const text = new Uint8Array(total);
    let at = 0;
    for (const part of parts) {
      text.set(part, at);
      at += part.length;
    }
    return text;
  }

  function replayFetch() {
    if (replayData === null) return;
    Module.addRunDependency('replay');
    replayUnpack(replayData).then(bytes => {
      Module.FS.writeFile('/' + REPLAY_FILE, bytes);
      Module.removeRunDependency('replay');
    }).catch(error => {
      refuse('The shared replay in this link ' + (error.large ? 'was not played: ' : 'is damaged and was not played: ') + error.message + '.');
      replayNote.textContent = '';
      replayButtons.skip.hidden = true;
      replayButtons.play.hidden = false;
    });
  }

  // ---- The best games: the tables beside the picture, a kept game a link ---------------

  // The folder's high-score tables (NETHOP.HI), each entry whose game is kept (HITT-PP.RPL)
  // with a "watch" link that plays it as a shared replay, in a tab of its own so that a
  // game here goes on. Made again when the folder's files change.
  const best = { shown: null, timer: null };
  const bestBox = document.getElementById('best');
  const bestList = document.getElementById('bestList');

  function bestUpdate() {
    if (best.timer === null) best.timer = setTimeout(bestShow, 0);
  }

  function bestShow() {
    best.timer = null;
    if (folder.scratch) return;
    const FS = Module.FS;
    if (window.nethopHall) window.nethopHall.filesChanged(FS, FOLDER);
    let text = '', kept = [];
    try {
      text = new TextDecoder('latin1').decode(FS.readFile(FOLDER + '/NETHOP.HI'));
    } catch (e) {
      // no tables yet
    }
    try {
      kept = FS.readdir(FOLDER).filter(name => /^HI\d\d-\d\d\.RPL$/.test(name)).sort();
    } catch (e) {
      // no folder
    }
    const shown = text + '\n' + kept.join(' ');
    if (shown === best.shown) return;
    best.shown = shown;
    bestList.textContent = '';
    let table = 0, place = 0, list = null, entries = 0;
    for (const line of text.split('\n')) {
      const head = /^\[(?:wave (\d+) )?lives (\d+)\]\s*$/.exec(line);
      if (head) {
        const wave = Number(head[1] || 1), lives = Number(head[2]);
        table = wave >= 1 && wave <= 3 && lives >= 1 && lives <= 5 ? (wave - 1) * 5 + 6 - lives : 0;
        place = 0;
        if (!table) continue;
        const title = document.createElement('p');
        title.textContent = 'Wave ' + wave + ', ' + lives + (lives > 1 ? ' lives' : ' life');
        list = document.createElement('ol');
        bestList.append(title, list);
        continue;
      }
      const entry = /^(\d+) (\d+) (.*)$/.exec(line);
      if (!entry || !table || ++place > 10) continue;
      entries++;
      const item = document.createElement('li');
      item.textContent = entry[3].trimEnd() + ' ' + entry[1] + ' (wave ' + entry[2] + ') ';
      const file = 'HI' + String(table).padStart(2, '0') + '-' + String(place).padStart(2, '0') + '.RPL';
      if (kept.includes(file)) {
        const link = document.createElement('a');
        link.textContent = 'watch';
        link.target = '_blank';
        link.rel = 'noopener';
        link.dataset.file = file;
        item.append(link);
        replayLink(FS.readFile(FOLDER + '/' + file)).then(address => {
          if (address.length <= LINK_MAX) link.href = address;
          else link.replaceWith('(too long for a link)');
        }, () => link.remove());
      }
      list.append(item);
    }
    bestBox.hidden = entries === 0;
  }

  // The program's replay of the session so far: downloaded as the window saves it, or
  // made into a link.
  let replaysSaved = 0;
  function replayTake(text, share) {
    if (!share) {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
      link.download = 'nethop-replay-' + String(replaysSaved++).padStart(3, '0') + '.txt';
      stats.replay = { name: link.download, text };
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
      return;
    }
    replayLink(new TextEncoder().encode(text)).then(link => {
      if (link.length > LINK_MAX) throw new Error('it would be ' + link.length + ' characters long, more than browsers take; Save replay keeps it as a file');
      stats.link = link;
      linkBox.value = link;
      linkBox.hidden = false;
      linkBox.select();
      const copied = navigator.clipboard && navigator.clipboard.writeText ? navigator.clipboard.writeText(link) : Promise.reject(new Error());
      return copied.then(() => 'The link to this replay is copied (' + link.length + ' characters).',
                         () => 'Copy the link to this replay from the box (' + link.length + ' characters).');
    }).then(note => {
      replayNote.textContent = note;
    }).catch(error => say('Could not make the link: ' + error.message));
  }

  // A replay file dropped on the page plays as a shared link does.
  function replayDrop(event) {
    const file = event.dataTransfer && event.dataTransfer.files[0];
    if (!file) return;
    event.preventDefault();
    if (file.size > REPLAY_MAX) {
      say(file.name + ' is larger than 1 MiB: too large for a replay.');
      return;
    }
    file.arrayBuffer().then(bytes => replayLink(new Uint8Array(bytes))).then(link => {
      if (link.length > LINK_MAX) throw new Error('it is too long for an address');
      history.replaceState(null, '', link);
      location.reload();
    }).catch(error => say('Could not play ' + file.name + ': ' + error.message));
  }

  function scriptFetch() {
    if (!scriptAddress) return;
    Module.addRunDependency('script');
    fetch(scriptAddress, { credentials: 'same-origin' }).then(response => {
      if (!response.ok) throw new Error('HTTP ' + response.status);
      if (new URL(response.url).origin !== location.origin) throw new Error('it was redirected to another server');
      if (Number(response.headers.get('Content-Length')) > SCRIPT_MAX) throw new Error('larger than 64 MB');
      return response.arrayBuffer();
    }).then(bytes => {
      if (bytes.byteLength > SCRIPT_MAX) throw new Error('larger than 64 MB');
      Module.FS.writeFile(SCRIPT_FILE, new Uint8Array(bytes));
      Module.removeRunDependency('script');
    }).catch(error => {
      // The run would not be the one asked for: it does not start.
      refuse('Could not fetch the session script ' + scriptUrl + ': ' + error.message);
    });
  }

  // ---- Sound ---------------------------------------------------------------------------

  const LEAD = 0.04;       // s of sound queued after a gap, so retraces join without clicks
  const QUEUE_MAX = 0.1;   // s queued at most; past that the newest samples are dropped
  const audio = { context: null, next: 0, tap: flags.audioTap ? [] : null };

  // Browsers let a page sound only after a key press or a click.
  function audioStart(rate) {
    if (!audio.context) {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return;
      try {
        audio.context = new Context({ sampleRate: rate, latencyHint: 'interactive' });
      } catch (e) {
        return;
      }
    }
    if (audio.context.state === 'suspended') audio.context.resume();
  }

  function gesture() {
    audioStart(44100);
  }

  function soundTake(samples, n, rate, first) {
    if (!audio.context) audioStart(rate);
    const ctx = audio.context;
    if (!ctx || ctx.state !== 'running') return;
    const now = ctx.currentTime;
    let audible = false;
    for (let i = 0; i < n && !audible; i++) audible = samples[i] > 2 || samples[i] < -2;
    if (!audible && audio.next <= now) return;  // silence, nothing playing
    if (audio.next < now + 0.005) audio.next = now + LEAD;
    if (audio.next > now + QUEUE_MAX) return;
    const buffer = ctx.createBuffer(1, n, rate);
    const data = new Float32Array(n);
    for (let i = 0; i < n; i++) data[i] = samples[i] / 32768;
    buffer.copyToChannel(data, 0);
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(ctx.destination);
    if (clip.sound) source.connect(clip.sound);
    source.start(audio.next);
    audio.next += n / rate;
    if (audio.tap) audio.tap.push({ first, data });
  }

  // ---- Picture, full screen, saving -----------------------------------------------------

  // The machine's picture at its own resolution, in a canvas of its own; the shown canvas
  // holds it scaled (fit, show).
  const source = document.createElement('canvas');
  source.width = 320;
  source.height = 200;
  const sourceContext = source.getContext('2d', { alpha: false });
  stats.picture = source;
  let image = null;
  let savedCount = 0;
  let drawn = false;  // a picture was drawn since the program last waited
  // The clip being recorded: its recorder, and the sound's way into it.
  const clip = { recorder: null, sound: null, count: 0 };
  const clipButton = document.getElementById('clip');

  // A touch screen gets buttons of its own (?touch on or off says so for any screen).
  const touchScreen = flags.touch === true ||
    (flags.touch !== false && (navigator.maxTouchPoints > 0 ||
                               (window.matchMedia && matchMedia('(any-pointer: coarse)').matches)));
  // The room the buttons need at least, in CSS pixels, beside a picture in a wide
  // viewport or below it in a tall one; the touch buttons' two rows need more.
  const ROOM_BESIDE = touchScreen ? 200 : 180;
  const ROOM_BELOW = touchScreen ? 200 : 48;

  // The picture takes the largest 4:3 rectangle of the viewport (of the screen in full
  // screen) that leaves the buttons their room, worked out in device pixels. sharp: the
  // canvas holds the picture scaled by whole numbers, and the browser's smooth scaling
  // takes it the rest of the way, so every PCjr row and column is as tall and wide as the
  // others to within one blended edge (whole-number scales where they fit are exact);
  // integer: whole numbers only, the shape as near 4:3 as they allow; stretch: nearest
  // pixel all the way (rows of unequal height).
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const width = window.innerWidth, height = window.innerHeight;
    const full = document.fullscreenElement === frame;
    const beside = !full && Math.min(width - ROOM_BESIDE, height * 4 / 3) > Math.min(width, (height - ROOM_BELOW) * 4 / 3);
    const aw = Math.max(4, Math.floor((beside ? width - ROOM_BESIDE : width) * ratio));
    const ah = Math.max(3, Math.floor((beside || full ? height : height - ROOM_BELOW) * ratio));
    let pw = aw, ph = Math.floor(aw * 3 / 4);
    if (aw * 3 > ah * 4) {
      ph = ah;
      pw = Math.floor(ah * 4 / 3);
    }
    layout.className = full ? '' : beside ? 'beside' : 'below';
    const fw = full ? aw : beside ? pw : aw, fh = full ? ah : beside ? ah : ph;
    frame.style.width = full ? '' : fw / ratio + 'px';
    frame.style.height = full ? '' : fh / ratio + 'px';
    const w = source.width, h = source.height;
    let kx = Math.max(1, Math.floor(pw / w)), ky = Math.max(1, Math.floor(ph / h));
    let dw = pw, dh = ph, bw = w, bh = h;
    if (scale === 'integer') {
      kx = Math.min(kx, Math.max(1, Math.round(ky * 4 * h / (3 * w))));
      dw = kx * w;
      dh = ky * h;
    } else if (scale === 'sharp') {
      bw = kx * w;
      bh = ky * h;
    }
    const style = canvas.style;
    style.left = Math.floor((fw - dw) / 2) / ratio + 'px';
    style.top = Math.floor((fh - dh) / 2) / ratio + 'px';
    style.width = dw / ratio + 'px';
    style.height = dh / ratio + 'px';
    style.imageRendering = scale === 'sharp' ? 'auto' : 'pixelated';
    if (canvas.width !== bw || canvas.height !== bh) {
      canvas.width = bw;
      canvas.height = bh;
      show();
    }
  }

  // The machine's picture onto the shown canvas, each pixel a whole kx by ky block.
  function show() {
    context.imageSmoothingEnabled = false;
    context.drawImage(source, 0, 0, canvas.width, canvas.height);
  }

  function draw(rgba, width, height) {
    if (source.width !== width || source.height !== height || !image) {
      source.width = width;
      source.height = height;
      image = sourceContext.createImageData(width, height);
      fit();
    }
    image.data.set(rgba);
    sourceContext.putImageData(image, 0, 0);
    show();
    drawn = true;
    stats.draws++;
    if (stats.firstPicture === null) stats.firstPicture = performance.now();
  }

  function fullscreenToggle() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
      return;
    }
    // On a touch screen the buttons go full screen with the picture (they are how it is
    // played there), laid out as in the page; elsewhere the picture alone.
    const target = touchScreen ? layout : frame;
    if (!target.requestFullscreen) return;
    target.requestFullscreen().then(() => {
      // Where the browser allows it, Esc goes to the game (hold it to leave full screen).
      if (navigator.keyboard && navigator.keyboard.lock) navigator.keyboard.lock(['Escape']).catch(() => {});
    }).catch(() => {});
  }

  function pictureSave() {
    source.toBlob(blob => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = 'nethop-' + String(savedCount++).padStart(3, '0') + '.png';
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    }, 'image/png');
  }

  // ---- Keys, taps, gamepad ----------------------------------------------------------------

  // DOM key positions as SDL's scancodes (USB usages), which the window's translation takes.
  const SCANCODES = {
    KeyA: 4, KeyB: 5, KeyC: 6, KeyD: 7, KeyE: 8, KeyF: 9, KeyG: 10, KeyH: 11, KeyI: 12,
    KeyJ: 13, KeyK: 14, KeyL: 15, KeyM: 16, KeyN: 17, KeyO: 18, KeyP: 19, KeyQ: 20, KeyR: 21,
    KeyS: 22, KeyT: 23, KeyU: 24, KeyV: 25, KeyW: 26, KeyX: 27, KeyY: 28, KeyZ: 29,
    Digit1: 30, Digit2: 31, Digit3: 32, Digit4: 33, Digit5: 34, Digit6: 35, Digit7: 36,
    Digit8: 37, Digit9: 38, Digit0: 39, Enter: 40, Escape: 41, Backspace: 42, Tab: 43,
    Space: 44, Minus: 45, Equal: 46, BracketLeft: 47, BracketRight: 48, Backslash: 49,
    Semicolon: 51, Quote: 52, Backquote: 53, Comma: 54, Period: 55, Slash: 56, CapsLock: 57,
    F1: 58, F2: 59, F3: 60, F4: 61, F5: 62, F6: 63, F7: 64, F8: 65, F9: 66, F10: 67,
    F11: 68, F12: 69, PrintScreen: 70, ScrollLock: 71, Pause: 72, Insert: 73, Home: 74,
    PageUp: 75, Delete: 76, End: 77, PageDown: 78, ArrowRight: 79, ArrowLeft: 80,
    ArrowDown: 81, ArrowUp: 82, NumLock: 83, NumpadDivide: 84, NumpadMultiply: 85,
    NumpadSubtract: 86, NumpadAdd: 87, NumpadEnter: 88, Numpad1: 89, Numpad2: 90,
    Numpad3: 91, Numpad4: 92, Numpad5: 93, Numpad6: 94, Numpad7: 95, Numpad8: 96,
    Numpad9: 97, Numpad0: 98, NumpadDecimal: 99, IntlBackslash: 100,
    ControlLeft: 224, ShiftLeft: 225, AltLeft: 226, ControlRight: 228, ShiftRight: 229,
    AltRight: 230,
  };
  const MOD = { shift: 1, ctrl: 2, alt: 4, altgr: 8, caps: 16, num: 32 };
  // The browser's own keys, left to it: reload, full screen, close, new tab, address bar.
  const BROWSER_KEYS = new Set(['KeyR', 'KeyW', 'KeyT', 'KeyN', 'KeyL', 'Tab', 'KeyQ']);
  const held = new Set();

  function ready() {
    return typeof Module._web_key_down === 'function' && stoppedAt === null;
  }

  function keyDown(event) {
    gesture();
    const scancode = SCANCODES[event.code];
    if (!scancode || event.metaKey || event.code === 'F5' || event.code === 'F11') return;
    const altgr = event.getModifierState('AltGraph') ||
                  (held.has('AltRight') && !held.has('AltLeft') && event.altKey);
    if (event.ctrlKey && !altgr && BROWSER_KEYS.has(event.code)) return;
    event.preventDefault();
    held.add(event.code);
    if (!ready()) return;
    let mods = 0;
    if (event.shiftKey) mods |= MOD.shift;
    if (event.ctrlKey && !altgr) mods |= MOD.ctrl;
    if (event.altKey && !altgr) mods |= MOD.alt;
    if (altgr) mods |= MOD.altgr;
    if (event.getModifierState('CapsLock')) mods |= MOD.caps;
    if (event.getModifierState('NumLock')) mods |= MOD.num;
    const chars = Array.from(event.key);
    const character = chars.length === 1 ? chars[0].codePointAt(0) : 0;
    Module._web_key_down(scancode, mods, character);
  }

  function keyUp(event) {
    const scancode = SCANCODES[event.code];
    held.delete(event.code);
    if (scancode && ready()) Module._web_key_up(scancode);
  }

  function tap(event) {
    gesture();
    event.preventDefault();
    canvas.focus();
    if (!ready()) return;
    const box = canvas.getBoundingClientRect();
    const third = Math.floor((event.clientX - box.left) * 3 / box.width);
    Module._web_tap(Math.min(2, Math.max(0, third)) + 1);
  }

  let padLast = '';
  function padPoll() {
    if (!navigator.getGamepads || !ready()) return;
    const pad = Array.from(navigator.getGamepads()).find(p => p && p.connected);
    let now = [0, 0, 0, 0];
    if (pad) {
      const pressed = i => pad.buttons[i] && pad.buttons[i].pressed ? 1 << i : 0;
      now = [1, Math.round((pad.axes[0] || 0) * 100), Math.round((pad.axes[1] || 0) * 100),
             pressed(0) | pressed(1)];
    }
    const key = now.join(',');
    if (key !== padLast) {
      padLast = key;
      Module._web_pad(now[0], now[1], now[2], now[3]);
    }
  }

  document.addEventListener('keydown', keyDown);
  document.addEventListener('keyup', keyUp);
  // A player who looks away (another tab or window, the page hidden) pauses a game.
  function awayUpdate() {
    if (ready()) Module._web_away(document.hidden || !document.hasFocus() ? 1 : 0);
  }
  window.addEventListener('blur', () => {
    held.clear();
    if (ready()) Module._web_keys_release();
    awayUpdate();
  });
  window.addEventListener('focus', awayUpdate);
  document.addEventListener('visibilitychange', awayUpdate);
  canvas.addEventListener('pointerdown', tap);
  document.addEventListener('pointerup', gesture);
  document.addEventListener('click', gesture);
  document.getElementById('options').addEventListener('click', () => {
    if (ready()) Module._web_options();
    canvas.focus();
  });
  document.getElementById('fullscreen').addEventListener('click', () => {
    fullscreenToggle();
    canvas.focus();
  });
  document.getElementById('save').addEventListener('click', () => {
    pictureSave();
    canvas.focus();
  });
  clipButton.addEventListener('click', () => {
    clipToggle();
    canvas.focus();
  });

  // ---- Clips ---------------------------------------------------------------------------

  // A clip: the shown canvas and the game's sound as the browser's MediaRecorder records
  // them (WebM), from one press of the toggle to the next, then downloaded as
  // nethop-clip-NNN.webm. The canvas gives a frame only when it changes, as it is drawn.
  function clipType() {
    if (typeof MediaRecorder !== 'function' || !canvas.captureStream) return null;
    return ['video/webm;codecs=vp9,opus', 'video/webm;codecs=vp8,opus', 'video/webm']
      .find(type => MediaRecorder.isTypeSupported(type)) || null;
  }

  // The browser writes a WebM clip with no duration (it streams it): players then cannot
  // seek it. The clip's bytes with its duration written into its segment information: the
  // time of its last block, or `ms` when it has none; the bytes as they are when their
  // layout is not the one expected (a seek index would have to move).
  function webmDurationSet(data, ms) {
    const SEGMENT = 0x18538067, INFO = 0x1549A966, SEEK_HEAD = 0x114D9B74, CUES = 0x1C53BB6B;
    const DURATION = 0x4489, TIMECODE_SCALE = 0x2AD7B1;
    const CLUSTER = 0x1F43B675, TIMECODE = 0xE7, SIMPLE_BLOCK = 0xA3;
    // An element's ID (its marker bits kept) and size at `at`: where its data starts.
    const element = at => {
      if (at >= data.length) return null;
      const idLength = Math.clz32(data[at]) - 23;
      if (idLength < 1 || idLength > 4 || at + idLength >= data.length) return null;
      let id = 0;
      for (let i = 0; i < idLength; i++) id = id * 256 + data[at + i];
      const sizeAt = at + idLength;
      const sizeLength = Math.clz32(data[sizeAt]) - 23;
      if (sizeLength < 1 || sizeLength > 8 || sizeAt + sizeLength > data.length) return null;
      let size = data[sizeAt] & (0xFF >> sizeLength);
      let unknown = size === 0xFF >> sizeLength;
      for (let i = 1; i < sizeLength; i++) {
        size = size * 256 + data[sizeAt + i];
        unknown = unknown && data[sizeAt + i] === 0xFF;
      }
      return { id, sizeAt, sizeLength, size: unknown ? null : size, start: sizeAt + sizeLength };
    };
    const header = element(0);
    const segment = header && header.size !== null && element(header.start + header.size);
    if (!segment || segment.id !== SEGMENT) return data;
    let info = element(segment.start);
    while (info && info.id !== INFO) {
      if (info.id === SEEK_HEAD || info.id === CUES || info.size === null) return data;
      info = element(info.start + info.size);
    }
    if (!info || info.size === null) return data;
    const number = e => {
      let value = 0;
      for (let i = 0; i < e.size; i++) value = value * 256 + data[e.start + i];
      return value;
    };
    // `value` as a size of `length` bytes at `at` of `to`: big-endian, with its length marker.
    const sizeWrite = (to, at, length, value) => {
      for (let i = length - 1; i >= 0; i--, value = Math.floor(value / 256)) to[at + i] = value & 0xFF;
      to[at] |= 0x80 >> (length - 1);
    };
    let scale = 1e6;
    for (let child = element(info.start); child && child.start + child.size <= info.start + info.size;
      child = element(child.start + child.size)) {
      if (child.id === DURATION) return data;  // the browser wrote one after all
      if (child.id === TIMECODE_SCALE) scale = number(child) || 1e6;
    }
    // The last block's time: its cluster's time and its own (a signed 16-bit offset after
    // its track number). A cluster of unknown size ends where the next begins.
    let last = -1;
    for (let at = info.start + info.size, top; (top = element(at)); ) {
      if (top.id !== CLUSTER) {
        if (top.size === null) break;
        at = top.start + top.size;
        continue;
      }
      const end = top.size === null ? data.length : top.start + top.size;
      let base = 0;
      at = top.start;
      for (let child; at < end && (child = element(at)) && child.id !== CLUSTER && child.size !== null;
        at = child.start + child.size) {
        if (child.id === TIMECODE) base = number(child);
        const track = Math.clz32(data[child.start]) - 23;
        if (child.id === SIMPLE_BLOCK && child.size > track + 2)
          last = Math.max(last, base + new DataView(data.buffer, data.byteOffset + child.start + track, 2).getInt16(0));
      }
      if (top.size !== null) at = end;
    }
    const duration = last >= 0 ? last : ms * 1e6 / scale;
    // Info's size rewritten in eight bytes, and the duration (a 64-bit float in the
    // timecode scale's units) put after its last child.
    const infoEnd = info.start + info.size;
    const grown = new Uint8Array(data.length + (8 - info.sizeLength) + 11);
    grown.set(data.subarray(0, info.sizeAt));
    sizeWrite(grown, info.sizeAt, 8, info.size + 11);
    grown.set(data.subarray(info.start, infoEnd), info.sizeAt + 8);
    const at = info.sizeAt + 8 + info.size;
    grown.set([0x44, 0x89, 0x88], at);
    new DataView(grown.buffer).setFloat64(at + 3, duration);
    grown.set(data.subarray(infoEnd), at + 11);
    if (segment.size !== null) {
      // A segment of known size grows by as much, its size kept in its own length.
      const size = segment.size + grown.length - data.length;
      if (size >= 2 ** (7 * segment.sizeLength) - 1) return data;
      sizeWrite(grown, segment.sizeAt, segment.sizeLength, size);
    }
    return grown;
  }

  function clipToggle() {
    if (clip.recorder) {
      clip.recorder.stop();
      return;
    }
    const type = clipType();
    if (!type) {
      say('This browser cannot record clips (it has no MediaRecorder for WebM).');
      return;
    }
    gesture();
    const stream = canvas.captureStream(60);
    let hum = null;
    if (audio.context) {
      clip.sound = audio.context.createMediaStreamDestination();
      // The recorder writes nothing until its sound track has sound: a silent source keeps
      // it going through silence (a title screen, the sound switched off).
      hum = audio.context.createConstantSource();
      hum.offset.value = 0;
      hum.connect(clip.sound);
      hum.start();
      stream.addTrack(clip.sound.stream.getAudioTracks()[0]);
    }
    const chunks = [];
    let recorder;
    try {
      recorder = new MediaRecorder(stream, { mimeType: type });
    } catch (error) {
      if (hum) hum.stop();
      clip.sound = null;
      say('Could not record a clip: ' + (error && (error.message || error.name) || error));
      return;
    }
    recorder.ondataavailable = event => { if (event.data.size > 0) chunks.push(event.data); };
    recorder.onerror = event => say('Recording the clip failed: ' + (event.error && event.error.message || 'the browser stopped it'));
    const began = performance.now();
    recorder.onstop = async () => {
      const ms = performance.now() - began;
      stream.getTracks().forEach(track => track.stop());
      if (hum) hum.stop();
      clip.recorder = null;
      clip.sound = null;
      clipButton.textContent = 'Record clip';
      clipButton.setAttribute('aria-pressed', 'false');
      if (!chunks.length) return;
      const bytes = new Uint8Array(await new Blob(chunks).arrayBuffer());
      const blob = new Blob([webmDurationSet(bytes, ms)], { type: 'video/webm' });
      stats.clip = blob;  // the last one, for tests
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = 'nethop-clip-' + String(clip.count++).padStart(3, '0') + '.webm';
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    };
    // A chunk a second, so a long clip is not held as one piece.
    recorder.start(1000);
    // A still screen draws nothing more: its picture is the clip's first frame.
    show();
    clip.recorder = recorder;
    clipButton.textContent = 'Stop clip';
    clipButton.setAttribute('aria-pressed', 'true');
  }

  // ---- Touch buttons ---------------------------------------------------------------------

  // The program's screens (PC_SCREEN_ in platform/pc.h), as Module.page.screen says them.
  const SCREEN = { other: 0, title: 1, game: 2, options: 3, name: 4, credits: 5, keys: 6, calibrate: 7, keysDone: 8 };
  // The actions of _web_action: the program's keys for them, as the key set-up screen set them.
  const ACTION = { place1: 3, start: 6 };
  // What the stick picks from on the name screen, space first.
  const ALPHABET = " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-'";
  const LETTER_A = 1;
  // A held arrow on the name screen repeats as a held stick does (24, then 8 retraces).
  const REPEAT_FIRST_MS = 400, REPEAT_NEXT_MS = 133;
  const VIBRATE_MS = 150;
  const touch = { screen: -1, inGame: -1, place: 0, drops: null, letter: LETTER_A, take: null, repeat: null };

  // One character key of the screen showing (13 Enter, 27 Esc, 8 Backspace).
  const typed = c => () => Module._web_type(touch.screen, typeof c === 'number' ? c : c.charCodeAt(0));
  const ESC = 27, ENTER = 13, BACKSPACE = 8;

  function letterShow() {
    const c = ALPHABET[touch.letter];
    touch.take.firstChild.textContent = c === ' ' ? '\u2423' : c;
  }

  function letterStep(direction) {
    touch.letter = (touch.letter + direction + ALPHABET.length) % ALPHABET.length;
    letterShow();
  }

  // The buttons of each screen: [label, small text, columns of six, what a press does,
  // repeats while held].
  function padButtons(screen, inGame) {
    const places = [1, 2, 3].map(n => [String(n), 'place', 2, () => Module._web_action(ACTION.place1 + n - 1)]);
    switch (screen) {
      case SCREEN.title:
      case SCREEN.game:
        return [...places, ['Options', 'Esc', 3, () => Module._web_options()],
                ['Start', '', 3, () => Module._web_action(ACTION.start)]];
      case SCREEN.options:
        return [['K', 'keys', 2, typed('K')], ['C', 'stick', 2, typed('C')], ['S', 'sound', 2, typed('S')],
                ['W', 'wave', 2, typed('W')], ['L', 'lives', 2, typed('L')],
                inGame ? ['E', 'end game', 2, typed('E')] : ['Q', 'quit', 2, typed('Q')],
                ...(inGame ? [['Q', 'quit', 3, typed('Q')]] : []),
                ['Esc', 'back', inGame ? 3 : 6, typed(ESC)]];
      case SCREEN.name:
        return [['\u25C0', 'letter', 2, () => letterStep(-1), true],
                ['A', 'take', 2, () => Module._web_type(touch.screen, ALPHABET.charCodeAt(touch.letter))],
                ['\u25B6', 'letter', 2, () => letterStep(1), true],
                ['\u232B', 'delete', 2, typed(BACKSPACE)], ['Esc', 'no name', 2, typed(ESC)],
                ['Enter', 'done', 2, typed(ENTER)]];
      case SCREEN.credits:
      case SCREEN.calibrate:
        return [['Esc', '', 6, typed(ESC)]];
      case SCREEN.keys:
        // It asks for keys of the keyboard: a button's letter would be taken as one.
        return [['Esc', 'cancel', 6, typed(ESC)]];
      case SCREEN.keysDone:
        return [['S', 'save', 3, typed('S')], ['R', 'start over', 3, typed('R')],
                ['D', 'original keys', 3, typed('D')], ['Esc', 'cancel', 3, typed(ESC)]];
      default:
        return [];
    }
  }

  function repeatStop() {
    clearTimeout(touch.repeat);
    touch.repeat = null;
  }

  // A press acts at once, on the way down, as a key does; the program takes it at the
  // next retrace like a key.
  function padPress(action, repeats, event) {
    event.preventDefault();
    gesture();
    if (!ready()) return;
    action();
    if (!repeats) return;
    repeatStop();
    const again = delay => {
      touch.repeat = setTimeout(() => {
        action();
        again(REPEAT_NEXT_MS);
      }, delay);
    };
    again(REPEAT_FIRST_MS);
  }

  function padBuild() {
    repeatStop();
    touchPad.textContent = '';
    const buttons = padButtons(touch.screen, touch.inGame);
    // A replay takes no input from the visitor: no buttons that would do nothing.
    touchPad.hidden = !touchScreen || folder.scratch || buttons.length === 0;
    touch.take = null;
    buttons.forEach(([label, small, span, action, repeats], i) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.style.gridColumn = 'span ' + span;
      button.append(label);
      // Its name for tests and for the eye: the key, or what the button does.
      button.dataset.key = { '\u25C0': 'previous', '\u25B6': 'next', '\u232B': 'Backspace' }[label] ||
                           (small === 'take' ? 'take' : label);
      if (small) {
        const note = document.createElement('small');
        note.textContent = small;
        button.append(note);
      }
      if (touch.screen <= SCREEN.game && i < 3) button.dataset.place = String(i + 1);
      if (small === 'take') touch.take = button;
      button.addEventListener('pointerdown', event => padPress(action, repeats, event));
      for (const end of ['pointerup', 'pointercancel', 'pointerleave']) button.addEventListener(end, repeatStop);
      // A key on a focused button (no pointer) presses it too.
      button.addEventListener('click', event => {
        if (event.detail === 0) padPress(action, false, event);
      });
      touchPad.append(button);
    });
    if (touch.take) {
      touch.letter = LETTER_A;
      letterShow();
    }
  }

  function placeShow() {
    for (const button of touchPad.querySelectorAll('[data-place]')) {
      const here = Number(button.dataset.place) === touch.place;
      button.classList.toggle('here', here);
      button.setAttribute('aria-pressed', here ? 'true' : 'false');
    }
  }

  // The program says at a retrace start which screen shows, where the firemen are, whether
  // its sound is on and how many babies fell in players' games; a drop vibrates the phone
  // with the sound on.
  function screenSaid(screen, place, inGame, sound, drops) {
    stats.screen = screen;
    stats.place = place;
    if (screen !== touch.screen || inGame !== touch.inGame) {
      touch.screen = screen;
      touch.inGame = inGame;
      padBuild();
    }
    touch.place = place;
    placeShow();
    stats.drops = drops;
    if (touch.drops !== null && drops > touch.drops && sound && navigator.vibrate) {
      stats.vibrations++;
      navigator.vibrate(VIBRATE_MS);
    }
    touch.drops = drops;
  }

  // No long-press menu, no mouse events made up after a touch, no zoom on a double tap.
  touchPad.addEventListener('contextmenu', event => event.preventDefault());
  touchPad.addEventListener('touchstart', event => event.preventDefault(), { passive: false });
  if (touchScreen) {
    document.body.classList.add('touch');
    infoButton.hidden = false;
    infoButton.addEventListener('click', () => {
      const open = document.body.classList.toggle('info');
      infoButton.setAttribute('aria-expanded', open ? 'true' : 'false');
      canvas.focus();
    });
  }

  // ---- Pacing ---------------------------------------------------------------------------

  let workStart = null;

  // The program waits here until retrace `retrace` is due at `due` (the page's clock, ms);
  // the work of the frame before is measured from one wake to the next wait. After a new
  // picture it wakes at the browser's next frame, in step with the screen; otherwise at
  // the due time, and the browser makes no frame at all while the picture stays the same.
  // A hidden tab waits for frames, which the browser holds back: the machine stops.
  function workEnd() {
    if (workStart === null) return;
    stats.frameWork.push(performance.now() - workStart);
    if (stats.frameWork.length > 3600) stats.frameWork.splice(0, 1800);
    workStart = null;
  }

  function frameWait(fast, retrace, due) {
    stats.retrace = retrace;
    workEnd();
    return new Promise(resolve => {
      const wake = () => {
        workStart = performance.now();
        padPoll();
        resolve(workStart);
      };
      if (fast) {
        setTimeout(wake, 0);
      } else if (drawn || document.hidden) {
        drawn = false;
        requestAnimationFrame(wake);
      } else {
        setTimeout(wake, Math.max(0, due - performance.now()));
      }
    });
  }

  // The halted program waits here until the page's time `until` (ms), or until input comes
  // (inputCame), which it takes at once, as a PCjr's key interrupt wakes its program. A
  // gamepad has no events: while one is plugged in, it is read at each of the browser's
  // frames.
  let inputWake = null;
  function inputWait(retrace, until) {
    stats.retrace = retrace;
    workEnd();
    return new Promise(resolve => {
      let frame = null;
      const timer = setTimeout(() => inputWake(), Math.max(0, until - performance.now()));
      inputWake = () => {
        clearTimeout(timer);
        if (frame !== null) cancelAnimationFrame(frame);
        inputWake = null;
        workStart = performance.now();
        resolve(workStart);
      };
      if (padLast.startsWith('1')) {
        const look = () => {
          frame = requestAnimationFrame(look);
          padPoll();
        };
        frame = requestAnimationFrame(look);
      }
    });
  }

  function inputCame() {
    if (inputWake) inputWake();
  }

  // Exit code 2 is the host refusing to start (a wrong machine, script or option): what it
  // said goes to the message box too.
  function stopped(retrace, code) {
    if (stoppedAt === null) stoppedAt = retrace;
    if (code === 2) {
      say((folder.scratch ? 'The shared replay was not played: ' : '') +
          (errorText.trim() || 'Nethop refused to start (exit code 2).'));
    }
    if (folder.scratch) {
      replayButtons.skip.hidden = true;
      replayButtons.play.hidden = false;
      if (code !== 2) replayNote.textContent = 'The replay has ended.';
    }
    const result = { retrace: stoppedAt, exitCode: code < 0 ? null : code, console: consoleText, shots };
    if (audio.tap) result.audio = audio.tap;
    if (summaryBox.textContent) result.summary = summaryBox.textContent;
    window.nethop = result;
  }

  // A shared replay ended: each high score it entered, as --verify says it.
  function summaryShow(text) {
    summaryBox.textContent = text;
  }

  // main has returned, or waits in the page. A main that returned before the front end
  // started refused the command line.
  let started = false;
  function mainReturned() {
    if (!started && window.nethop === undefined) stopped(0, 2);
  }

  window.Module = {
    arguments: args,
    print,
    printErr: printError,
    preRun: [folderMount, scriptFetch, replayFetch],
    postRun: [mainReturned],
    onAbort: what => say('Nethop stopped: ' + what),
    page: {
      start: () => {
        started = true;
        bestUpdate();
        return (flags.fast ? 1 : 0) | (folder.scratch ? 2 : 0);
      },
      address: location.href.split('#')[0],
      replay: replayTake,
      summary: summaryShow,
      frame: frameWait,
      inputWait,
      inputCame,
      poll: padPoll,
      keep,
      forget,
      draw,
      sound: soundTake,
      shot: name => { shots[name] = source.toDataURL('image/png'); },
      hotkey: which => (which === 1 ? fullscreenToggle() : pictureSave()),
      screen: screenSaid,
      stopped,
    },
  };
  replayButtons.save.addEventListener('click', () => {
    if (Module._web_replay) Module._web_replay(0);
    canvas.focus();
  });
  replayButtons.share.addEventListener('click', () => {
    if (Module._web_replay) Module._web_replay(1);
  });
  document.addEventListener('dragover', event => event.preventDefault());
  document.addEventListener('drop', replayDrop);
  if (folder.scratch) {
    replayNote.textContent = 'A shared replay plays here, on a scratch folder: nothing it does is stored in this browser.';
    document.getElementById('options').hidden = true;
    replayButtons.skip.hidden = false;
    replayButtons.skip.addEventListener('click', () => {
      if (ready()) Module._web_skip();
      canvas.focus();
    });
    // A game of one's own: the page again, without the replay and the test parameters.
    replayButtons.play.addEventListener('click', () => {
      const keep = new URLSearchParams();
      for (const name of ['scale', 'machine', 'noPause', 'touch'])
        if (query.has(name)) keep.set(name, query.get(name));
      history.replaceState(null, '', location.pathname + (String(keep) ? '?' + keep : ''));
      location.reload();
    });
  }
  if (scriptUrl) {
    replayNote.textContent = 'A session script plays here: what it saves is not kept unless you ask.';
    keepButton.hidden = false;
    keepButton.addEventListener('click', () => {
      keepAsked();
      canvas.focus();
    });
  }
  // The page's files kept for offline play (nethop-sw.js), once the page has loaded.
  if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    window.addEventListener('load', () => {
      navigator.serviceWorker.register('nethop-sw.js').catch(error => print('No offline copy: ' + error.message));
    });
  }
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);
  fit();
  canvas.focus();
})();
