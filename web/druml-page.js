// The page around the show: loads the content pack into the module's file system, waits for a
// gesture (browsers start sound only after one), then runs main. The module calls back through
// Module.drumlPage: frames for the canvas, sound for WebAudio, the clock, the state.
'use strict';
(function () {
  const params = new URLSearchParams(location.search);
  const atParam = params.get('at');
  const holding = atParam !== null && atParam !== '' && Number.isFinite(Number(atParam));
  const benching = params.get('bench') === '1';
  const tracing = params.get('trace') === '1';
  // Only a pack beside the page, by plain name.
  const packParam = params.get('pack');
  const packName = packParam && /^[A-Za-z0-9_-]+\.pack$/.test(packParam) ? packParam : 'druml.pack';
  const TRACE_PATH = '/druml-trace.jsonl';
  const DATA_ROOT = '/data';

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const image = context.createImageData(320, 200);
  const logView = document.getElementById('log');
  const cardText = document.getElementById('card-text');

  const druml = {
    state: 'loading',
    frames: 0,           // frames drawn on the canvas
    firstFrameMs: null,  // performance.now() of the first one
    audio: null,         // the AudioContext, once there is one
    audioFrames: 0,      // sample frames handed to it
    audioPeak: 0,        // the loudest sample among them
    stdout: [],
  };
  window.druml = druml;
  if (tracing) {
    let cachedText = '', cached = [];
    Object.defineProperty(druml, 'trace', {
      enumerable: true,
      get() {
        let text = '';
        try { text = Module.FS.readFile(TRACE_PATH, { encoding: 'utf8' }); } catch (e) { return cached; }
        if (text !== cachedText) {
          cachedText = text;
          cached = text.split('\n').filter((line) => line.trim() !== '').map((line) => JSON.parse(line));
        }
        return cached;
      },
    });
  }

  // Lines are shown as they are written, unfinished ones too, as on a terminal.
  function cleanLine(text) {
    return text.replace(/\x1b\[[0-9;]*[A-Za-z]/g, '');
  }
  function log(text, isError, span) {
    // Text mode clears the screen as a terminal is cleared (ESC [ H ESC [ 2 J).
    const clear = text.lastIndexOf('\x1b[2J');
    if (clear >= 0) {
      logView.textContent = '';
      span = null;
      text = text.slice(clear + 4);
    }
    if (!span) {
      span = document.createElement('span');
      if (isError) span.className = 'error';
      logView.appendChild(span);
    }
    span.textContent = cleanLine(text) + '\n';
    logView.scrollTop = logView.scrollHeight;
  }
  // The module's standard output or error, byte by byte (UTF-8).
  function terminal(isError) {
    const decoder = new TextDecoder();
    let line = '';
    let span = null;
    return (code) => {
      if (code === null || code === undefined) return;
      for (const ch of decoder.decode(new Uint8Array([code & 0xFF]), { stream: true })) {
        if (ch !== '\n') {
          line += ch;
          continue;
        }
        log(line, isError, span);
        lineDone(line, isError);
        line = '';
        span = null;
      }
      if (line !== '') {
        if (!span) {
          span = document.createElement('span');
          if (isError) span.className = 'error';
          logView.appendChild(span);
        }
        span.textContent = cleanLine(line);
        logView.scrollTop = logView.scrollHeight;
      }
    };
  }
  function lineDone(text, isError) {
    if (!isError) druml.stdout.push(text);
    else if (text.startsWith('Druml Error')) errorText = errorText ? errorText + '\n' + text : text;
  }

  let errorText = '';
  let packNote = '';  // why the pack could not be had, for the error card (the log gets cleared)
  function setState(state) {
    druml.state = state;
    document.body.dataset.state = state;
    if (state === 'error') {
      cardText.textContent = (errorText || 'The show stopped.') + (packNote ? '\n' + packNote : '');
    } else if (state === 'ended') {
      log('(the show has ended; reload the page to see it again)');
    }
  }

  // --- sound -------------------------------------------------------------------------------
  let audioClock = false;
  let audioStart = 0;
  let clockStartMs = 0;
  let nextAudioTime = 0;
  let sources = [];
  let sampleRate = 44100;

  function createAudio() {
    const Ctx = window.AudioContext || window.webkitAudioContext;
    if (!Ctx) return null;
    try { return new Ctx({ sampleRate: 44100, latencyHint: 'interactive' }); } catch (e) { }
    try { return new Ctx(); } catch (e) { return null; }
  }

  const page = {
    present(pointer) {
      image.data.set(Module.HEAPU8.subarray(pointer, pointer + 320 * 200 * 4));
      context.putImageData(image, 0, 0);
      if (druml.frames++ === 0) druml.firstFrameMs = performance.now();
    },
    setState,
    // Show-clock microseconds: the audio clock when sound runs, else the page's clock.
    clockMicros() {
      if (audioClock) return (druml.audio.currentTime - audioStart) * 1e6;
      return (performance.now() - clockStartMs) * 1000;
    },
    audioOpen(rate) {
      sampleRate = rate;
      nextAudioTime = 0;
      return !!druml.audio;
    },
    audioClose() {
      for (const s of sources) { try { s.stop(); } catch (e) { } }
      sources = [];
    },
    audioAhead() {
      return druml.audio ? Math.max(0, nextAudioTime - druml.audio.currentTime) : 1e9;
    },
    audioQueue(pointer, frames) {
      const ctx = druml.audio;
      const buffer = ctx.createBuffer(2, frames, sampleRate);
      const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
      const samples = Module.HEAP16.subarray(pointer >> 1, (pointer >> 1) + frames * 2);
      for (let i = 0; i < frames; i++) {
        left[i] = samples[2 * i] / 32768;
        right[i] = samples[2 * i + 1] / 32768;
      }
      const source = ctx.createBufferSource();
      source.buffer = buffer;
      source.connect(ctx.destination);
      // Behind the clock (a pause longer than the queue): start again a little ahead.
      const at = Math.max(nextAudioTime, ctx.currentTime + 0.02);
      source.start(at);
      nextAudioTime = at + frames / sampleRate;
      sources.push(source);
      druml.audioFrames += frames;
      for (let i = 0; i < samples.length; i++) {
        const v = Math.abs(samples[i]);
        if (v > druml.audioPeak) druml.audioPeak = v;
      }
      source.onended = () => { sources = sources.filter((s) => s !== source); };
    },
    afterFrame(resume) { requestAnimationFrame(() => resume()); },
    after(ms, resume) {
      if (ms > 0) { setTimeout(resume, ms); return; }
      const channel = new MessageChannel();  // a turn of the event loop, without a timer's clamp
      channel.port1.onmessage = () => resume();
      channel.port2.postMessage(0);
    },
  };

  // --- keys --------------------------------------------------------------------------------
  // KeyboardEvent.code -> set-1 make code; extended keys are sent behind 0xE0.
  const KEYS = {
    Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06,
    Digit6: 0x07, Digit7: 0x08, Digit8: 0x09, Digit9: 0x0A, Digit0: 0x0B, Minus: 0x0C,
    Equal: 0x0D, Backspace: 0x0E, Tab: 0x0F, KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13,
    KeyT: 0x14, KeyY: 0x15, KeyU: 0x16, KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1A,
    BracketRight: 0x1B, Enter: 0x1C, ControlLeft: 0x1D, KeyA: 0x1E, KeyS: 0x1F, KeyD: 0x20,
    KeyF: 0x21, KeyG: 0x22, KeyH: 0x23, KeyJ: 0x24, KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27,
    Quote: 0x28, Backquote: 0x29, ShiftLeft: 0x2A, Backslash: 0x2B, KeyZ: 0x2C, KeyX: 0x2D,
    KeyC: 0x2E, KeyV: 0x2F, KeyB: 0x30, KeyN: 0x31, KeyM: 0x32, Comma: 0x33, Period: 0x34,
    Slash: 0x35, ShiftRight: 0x36, NumpadMultiply: 0x37, AltLeft: 0x38, Space: 0x39,
    CapsLock: 0x3A, F1: 0x3B, F2: 0x3C, F3: 0x3D, F4: 0x3E, F5: 0x3F, F6: 0x40, F7: 0x41,
    F8: 0x42, F9: 0x43, F10: 0x44, NumLock: 0x45, ScrollLock: 0x46, Numpad7: 0x47,
    Numpad8: 0x48, Numpad9: 0x49, NumpadSubtract: 0x4A, Numpad4: 0x4B, Numpad5: 0x4C,
    Numpad6: 0x4D, NumpadAdd: 0x4E, Numpad1: 0x4F, Numpad2: 0x50, Numpad3: 0x51, Numpad0: 0x52,
    NumpadDecimal: 0x53, IntlBackslash: 0x56, F11: 0x57, F12: 0x58,
  };
  const EXTENDED = {
    NumpadEnter: 0x1C, ControlRight: 0x1D, NumpadDivide: 0x35, AltRight: 0x38, Home: 0x47,
    ArrowUp: 0x48, PageUp: 0x49, ArrowLeft: 0x4B, ArrowRight: 0x4D, End: 0x4F, ArrowDown: 0x50,
    PageDown: 0x51, Insert: 0x52, Delete: 0x53, MetaLeft: 0x5B, MetaRight: 0x5C,
    ContextMenu: 0x5D,
  };
  const held = new Set();

  function sendKey(code, down) {
    const scan = KEYS[code] || EXTENDED[code];
    if (!scan || druml.state !== 'playing') return false;
    if (down) held.add(code); else held.delete(code);
    Module._WebKey(scan, EXTENDED[code] ? 1 : 0, down ? 1 : 0);
    return true;
  }

  function toggleFullscreen() {
    const stage = document.getElementById('stage');
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => { });
  }

  document.addEventListener('keydown', (e) => {
    if (druml.state === 'waiting') { e.preventDefault(); start(); return; }
    if (e.ctrlKey || e.metaKey) return;  // the browser's own shortcuts
    if (e.code === 'KeyF') { e.preventDefault(); if (!e.repeat) toggleFullscreen(); return; }
    if (e.repeat) { e.preventDefault(); return; }  // the keyboard controller repeats by itself
    if (sendKey(e.code, true)) e.preventDefault();
  });
  document.addEventListener('keyup', (e) => { if (sendKey(e.code, false)) e.preventDefault(); });
  // Keys released while the page had no focus would otherwise repeat for ever.
  window.addEventListener('blur', () => { for (const code of [...held]) sendKey(code, false); });
  document.getElementById('stage').addEventListener('dblclick', toggleFullscreen);
  document.getElementById('card').addEventListener('click', () => {
    if (druml.state === 'waiting') start();
  });

  // --- the pack ----------------------------------------------------------------------------
  // "DRUMLPK1", then per file: u16 name length, name ('/'-separated, relative), u32 size, bytes.
  function unpack(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const magic = new TextDecoder().decode(bytes.subarray(0, 8));
    if (magic !== 'DRUMLPK1') throw new Error('not a Druml pack');
    const files = [];
    let at = 8;
    while (at < bytes.length) {
      if (at + 6 > bytes.length) throw new Error('the pack is cut short');
      const nameLength = view.getUint16(at, true);
      const name = new TextDecoder().decode(bytes.subarray(at + 2, at + 2 + nameLength));
      const size = view.getUint32(at + 2 + nameLength, true);
      const start = at + 6 + nameLength;
      if (start + size > bytes.length) throw new Error('the pack is cut short');
      const parts = name.split('/');
      if (parts.some((p) => p === '' || p === '.' || p === '..')) throw new Error('bad name ' + name);
      files.push({ parts, data: bytes.subarray(start, start + size) });
      at = start + size;
    }
    return files;
  }

  function install(files) {
    const FS = Module.FS;
    FS.mkdir(DATA_ROOT);
    for (const file of files) {
      let dir = DATA_ROOT;
      for (const part of file.parts.slice(0, -1)) {
        dir += '/' + part;
        try { FS.mkdir(dir); } catch (e) { }
      }
      FS.writeFile(dir + '/' + file.parts[file.parts.length - 1], file.data);
    }
  }

  // The loading picture's colours for the card the page waits on (from its GIF colour table).
  function paintCard(files) {
    const gif = files.find((f) => f.parts.join('/').toLowerCase() === 'textures/badgrobb.gif');
    if (!gif || gif.data.length < 13 || !(gif.data[10] & 0x80)) return;
    const count = 2 << (gif.data[10] & 7);
    const colours = [];
    for (let i = 0; i < count && 13 + 3 * i + 2 < gif.data.length; i++) {
      const r = gif.data[13 + 3 * i], g = gif.data[14 + 3 * i], b = gif.data[15 + 3 * i];
      colours.push({ r, g, b, light: 0.3 * r + 0.59 * g + 0.11 * b });
    }
    // Entries the picture leaves unused are black at the end of the table.
    while (colours.length > 1 && colours[colours.length - 1].light === 0) colours.pop();
    const css = (c) => `rgb(${c.r}, ${c.g}, ${c.b})`;
    // The palette itself across the screen, in bands; the card in its darkest and lightest.
    const rows = Math.ceil(colours.length / 16);
    for (let i = 0; i < colours.length; i++) {
      const top = Math.floor(Math.floor(i / 16) * 200 / rows);
      const bottom = Math.floor((Math.floor(i / 16) + 1) * 200 / rows);
      context.fillStyle = css(colours[i]);
      context.fillRect((i % 16) * 20, top, 20, bottom - top);
    }
    const sorted = [...colours].sort((a, b) => a.light - b.light);
    const style = document.body.style;
    style.setProperty('--card-bg', css(sorted[Math.floor(sorted.length * 0.1)]));
    style.setProperty('--card-fg', css(sorted[sorted.length - 1]));
    style.setProperty('--card-edge', css(sorted[Math.floor(sorted.length * 0.6)]));
  }

  async function loadPack() {
    try {
      const response = await fetch(packName);
      if (!response.ok) throw new Error(`${packName}: ${response.status} ${response.statusText}`);
      const files = unpack(new Uint8Array(await response.arrayBuffer()));
      install(files);
      paintCard(files);
    } catch (e) {
      // The show then meets the missing files itself and says so in its own words.
      packNote = 'druml: the content pack could not be loaded (' + e.message + ')';
      log(packNote, true);
      try { Module.FS.mkdir(DATA_ROOT); } catch (e2) { }
    }
  }

  // --- start -------------------------------------------------------------------------------
  let started = false;
  function start() {
    if (started) return;
    started = true;
    const args = [];
    if (holding) args.push('--at', String(Number(atParam)));
    if (tracing) args.push('--trace');
    if (benching) args.push('--bench');
    if (!holding && !benching) {
      druml.audio = createAudio();
      if (druml.audio) {
        druml.audio.resume().catch(() => { });
      }
    }
    clockStartMs = performance.now();
    // The audio clock leads once the context runs; a page without sound keeps its own clock.
    const begin = () => {
      if (druml.audio && druml.audio.state === 'running') {
        audioClock = true;
        audioStart = druml.audio.currentTime;
      }
      try {
        Module.callMain(args);
      } catch (e) {
        if (!(e && e.name === 'ExitStatus')) throw e;
      }
      if (benching) showBench();
    };
    if (druml.audio && druml.audio.state !== 'running') {
      // Give the context a moment to start; without it the show still runs, silently.
      let waited = 0;
      const poll = () => {
        if (druml.audio.state === 'running' || waited >= 500) begin();
        else { waited += 20; setTimeout(poll, 20); }
      };
      poll();
    } else {
      begin();
    }
  }

  async function showBench() {
    const text = druml.stdout.join('\n');
    const begin = text.indexOf('{');
    if (begin < 0) return;
    const web = JSON.parse(text.slice(begin));
    let native = null;
    try {
      const response = await fetch('bench-native.json');
      if (response.ok) native = await response.json();
    } catch (e) { }
    druml.bench = { web, native };
    const rows = document.getElementById('bench-rows');
    for (const scene of web.scenes) {
      const other = native && native.scenes.find((s) => s.file === scene.file);
      const tr = document.createElement('tr');
      const cells = [scene.file, scene.frameRange, scene.fps.toFixed(1),
        other ? other.fps.toFixed(1) : '-', other ? (scene.fps / other.fps).toFixed(2) : '-'];
      for (const c of cells) { const td = document.createElement('td'); td.textContent = c; tr.appendChild(td); }
      rows.appendChild(tr);
    }
    document.getElementById('bench').hidden = false;
  }

  window.Module = {
    noInitialRun: true,
    drumlPage: page,
    // The module's own messages; the program's console goes through preRun's terminals.
    print(text) { log(text, false); lineDone(text, false); },
    printErr(text) { log(text, true); lineDone(text, true); },
    preRun: [() => { Module.FS.init(() => null, terminal(false), terminal(true)); }],
    onAbort(what) {
      errorText = errorText || 'druml: the page stopped (' + what + ')';
      setState('error');
    },
    async onRuntimeInitialized() {
      await loadPack();
      if (holding || benching) {
        start();
      } else {
        cardText.textContent = 'click or press a key to start';
        setState('waiting');
      }
    },
  };
  window.addEventListener('error', (e) => {
    if (druml.state !== 'error' && druml.state !== 'ended') {
      errorText = errorText || 'druml: ' + (e.message || 'the page stopped');
      setState('error');
    }
  });

  const script = document.createElement('script');
  script.src = 'druml.js';
  script.onerror = () => { errorText = 'druml: druml.js could not be loaded'; setState('error'); };
  document.body.appendChild(script);
})();
