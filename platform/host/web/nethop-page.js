// Nethop's page: starts the machine (nethop.js and nethop.wasm) with the query's command
// line, and lends it the canvas, WebAudio, the keyboard, taps, the first gamepad and a
// folder kept in IndexedDB. The machine calls Module.page at its retrace starts.
'use strict';
(function () {
  const query = new URLSearchParams(location.search);
  const frame = document.getElementById('frame');
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const consoleBox = document.getElementById('console');
  const messageBox = document.getElementById('message');
  const FOLDER = '/dos';
  const SCRIPT_FILE = '/session.txt';

  // What tests read: set when the machine stops at ?stopAt or the program ends.
  const shots = {};
  let consoleText = '';
  let stoppedAt = null;
  // What tests and measurements follow while the program runs; kept counts the saves
  // whose IndexedDB transaction has completed.
  const stats = { firstPicture: null, frameWork: [], retrace: 0, shots, kept: 0 };
  window.nethopStats = stats;

  function say(text) {
    messageBox.textContent = text;
  }

  function print(line) {
    consoleText += line + '\n';
    consoleBox.textContent = consoleText;
  }

  // Ends the page's start with a message, for tests as for people; the program (loaded
  // next) waits for a run dependency that never goes.
  function refuse(text) {
    say(text);
    window.nethop = { retrace: 0, exitCode: 2, console: text + '\n', shots };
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
  if (query.has('noPause')) args.push('--no-pause');
  const scriptUrl = query.get('script');
  if (scriptUrl) args.push('--script=' + SCRIPT_FILE);
  if (query.get('cmd')) {
    args.push(query.get('cmd'));
    const rest = (query.get('args') || '').split(' ').filter(a => a !== '');
    args.push(...rest);
  }

  // ---- The DOS folder in IndexedDB ---------------------------------------------------

  let kept = false;  // the folder is mounted from IndexedDB

  function idbUsable() {
    try {
      return typeof indexedDB === 'object' && indexedDB !== null;
    } catch (e) {
      return false;  // some private windows throw on the mere look
    }
  }

  function folderMount() {
    const FS = Module.FS;
    FS.mkdir(FOLDER);
    const noStore = 'This browser gives the page no IndexedDB storage (a private window?): ' +
                    'settings and high scores last only until the page is closed.';
    if (!idbUsable()) {
      say(noStore);
      return;
    }
    FS.mount(FS.filesystems.IDBFS, {}, FOLDER);
    Module.addRunDependency('folder');
    FS.syncfs(true, error => {
      if (error) {
        FS.unmount(FOLDER);
        say(noStore);
      } else {
        kept = true;
      }
      Module.removeRunDependency('folder');
    });
  }

  function scriptFetch() {
    if (!scriptUrl) return;
    Module.addRunDependency('script');
    fetch(scriptUrl).then(response => {
      if (!response.ok) throw new Error('HTTP ' + response.status);
      return response.text();
    }).then(text => {
      Module.FS.writeFile(SCRIPT_FILE, text);
      Module.removeRunDependency('script');
    }).catch(error => {
      // The run would not be the one asked for: it does not start.
      refuse('Could not fetch the session script ' + scriptUrl + ': ' + error.message);
    });
  }

  // ---- Sound ---------------------------------------------------------------------------

  const LEAD = 0.04;       // s of sound queued after a gap, so retraces join without clicks
  const QUEUE_MAX = 0.1;   // s queued at most; past that the newest samples are dropped
  const audio = { context: null, next: 0, tap: query.get('audioTap') === '1' ? [] : null };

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
    source.start(audio.next);
    audio.next += n / rate;
    if (audio.tap) audio.tap.push({ first, data });
  }

  // ---- Picture, full screen, saving -----------------------------------------------------

  let image = null;
  let savedCount = 0;

  function draw(rgba, width, height) {
    if (canvas.width !== width || canvas.height !== height || !image) {
      canvas.width = width;
      canvas.height = height;
      image = context.createImageData(width, height);
    }
    image.data.set(rgba);
    context.putImageData(image, 0, 0);
    if (stats.firstPicture === null) stats.firstPicture = performance.now();
  }

  function fullscreenToggle() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
      return;
    }
    if (!frame.requestFullscreen) return;
    frame.requestFullscreen().then(() => {
      // Where the browser allows it, Esc goes to the game (hold it to leave full screen).
      if (navigator.keyboard && navigator.keyboard.lock) navigator.keyboard.lock(['Escape']).catch(() => {});
    }).catch(() => {});
  }

  function pictureSave() {
    canvas.toBlob(blob => {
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

  // ---- Pacing ---------------------------------------------------------------------------

  let workStart = null;

  // The program waits here for the page's next frame; the work of the frame before is
  // measured from one wake to the next wait.
  function frameWait(fast, retrace) {
    stats.retrace = retrace;
    if (workStart !== null) {
      stats.frameWork.push(performance.now() - workStart);
      if (stats.frameWork.length > 3600) stats.frameWork.splice(0, 1800);
    }
    return new Promise(resolve => {
      const wake = () => {
        workStart = performance.now();
        padPoll();
        resolve(workStart);
      };
      if (fast) setTimeout(wake, 0);
      else requestAnimationFrame(wake);
    });
  }

  function keep() {
    if (!kept) return Promise.resolve(1);
    return new Promise(resolve => {
      Module.FS.syncfs(false, error => {
        if (error) say('Could not store the saved file in the browser\'s IndexedDB: ' + error);
        else stats.kept++;
        resolve(error ? 0 : 1);
      });
    });
  }

  function stopped(retrace, code) {
    if (stoppedAt === null) stoppedAt = retrace;
    const result = { retrace: stoppedAt, exitCode: code < 0 ? null : code, console: consoleText, shots };
    if (audio.tap) result.audio = audio.tap;
    window.nethop = result;
  }

  window.Module = {
    arguments: args,
    print,
    printErr: print,
    preRun: [folderMount, scriptFetch],
    onAbort: what => say('Nethop stopped: ' + what),
    page: {
      fast: query.get('fast') === '1',
      frame: frameWait,
      poll: padPoll,
      keep,
      draw,
      sound: soundTake,
      shot: name => { shots[name] = canvas.toDataURL('image/png'); },
      hotkey: which => (which === 1 ? fullscreenToggle() : pictureSave()),
      stopped,
    },
  };
  canvas.focus();
})();
