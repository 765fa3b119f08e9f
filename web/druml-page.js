// The page around the show. At once it fetches the module's script, the wasm and the content
// pack side by side (compressed, inflated here), shows how far that got under the poster,
// then waits for a gesture (browsers start sound only after one) and runs main. The module
// calls back through Module.drumlPage: frames for the canvas, sound for WebAudio, the clock,
// the state. The transport (pause, seek, chapters) uses the module's Web* exports where it has
// them; controls that need a missing one stay hidden.
'use strict';
(function () {
  const params = new URLSearchParams(location.search);
  const seconds = (name) => {
    const text = params.get(name);
    return text !== null && text !== '' && Number.isFinite(Number(text)) ? Number(text) : null;
  };
  const atSeconds = seconds('at');
  const holding = atSeconds !== null;
  const fromSeconds = holding ? null : seconds('t');
  const benching = params.get('bench') === '1';
  const tracing = params.get('trace') === '1';
  const embedded = params.get('embed') === '1';
  // Only a pack beside the page, by plain name.
  const packParam = params.get('pack');
  const packName = packParam && /^[A-Za-z0-9_-]+\.pack$/.test(packParam) ? packParam : 'druml.pack';
  const TRACE_PATH = '/druml-trace.jsonl';
  const DATA_ROOT = '/data';
  // The running order's length, for the timeline when the module gives no end of its own.
  const SHOW_SECONDS = 137;
  // A pack entry's name: at most this many bytes and folders deep (the show's are 2 deep).
  const MAX_NAME_BYTES = 255;
  const MAX_NAME_PARTS = 8;
  // And at most this many files (the show has 43): the module's file system finds a name in
  // a table of fixed size, so it slows with every file beyond some thousands.
  const MAX_FILES = 4096;

  const $ = (id) => document.getElementById(id);
  const body = document.body;
  const stage = $('stage');
  const player = $('player');  // what goes full screen: the picture and its controls
  const canvas = $('screen');
  const context = canvas.getContext('2d');
  const image = context.createImageData(320, 200);
  const logView = $('log');
  const cardText = $('card-text');
  if (embedded) body.classList.add('embed');
  const touch = matchMedia('(pointer: coarse)').matches || navigator.maxTouchPoints > 0;

  let Module = null;  // the running instance of the module
  const listeners = new EventTarget();
  const druml = {
    state: 'loading',
    frames: 0,           // frames drawn on the canvas
    firstFrameMs: null,  // performance.now() of the first one
    audio: null,         // the AudioContext, once there is one
    audioFrames: 0,      // sample frames handed to it
    audioPeak: 0,        // the loudest sample among them
    outputLatency: null, // seconds from a sample's start time on the audio clock to its sound
    stdout: [],
    farewell: null,      // the demo's last line, once it has ended
    progress: { loaded: 0, total: 0, percent: 0 },
    progressSeen: [],    // each percent shown, in order
    paused: false,
    chapters: [],        // [{name, start}] when the module has them
    scale: 'sharp',
    get time() { return showSeconds(); },
    get part() {
      if (!Module || !Module._WebChapterIndex) return null;
      const index = Module._WebChapterIndex();
      return index >= 0 && index < druml.chapters.length ? druml.chapters[index].name : null;
    },
    seek(s) { return seek(s); },
    pause() { return setPaused(true); },
    play() { return setPaused(false); },
    skip() { pressKey('Escape'); },
    addEventListener: listeners.addEventListener.bind(listeners),
    removeEventListener: listeners.removeEventListener.bind(listeners),
  };
  window.druml = druml;
  // One event per change: "state", "pause", "play", "seek", "part"; also to an embedding page.
  function emit(type, extra) {
    const detail = { state: druml.state, time: druml.time, part: druml.part, paused: druml.paused,
      ...extra };
    listeners.dispatchEvent(new CustomEvent(type, { detail }));
    if (window.parent !== window) window.parent.postMessage({ druml: type, ...detail }, '*');
  }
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

  // --- the console -------------------------------------------------------------------------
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
      lastLine = line;
    };
  }
  let lastLine = '';  // standard output's unfinished line: the farewell has no line feed
  function lineDone(text, isError) {
    if (!isError) druml.stdout.push(text);
    else if (text.startsWith('Druml Error')) errorText = errorText ? errorText + '\n' + text : text;
  }

  let errorText = '';
  let packNote = '';  // why the pack could not be had, for the error card (the log gets cleared)
  function setState(state) {
    if (druml.state === 'error' && state !== 'error') return;  // the first failure stands
    druml.state = state;
    body.dataset.state = state;
    if (state === 'playing' && druml.chapters.length === 0 && Module) {
      readChapters();  // the program sets them as it starts
      buildTimeline();
    }
    if (state === 'error') {
      cardText.textContent = (errorText || 'The show stopped.') + (packNote ? '\n' + packNote : '');
    } else if (state === 'ended') {
      const words = cleanLine(lastLine).trim() ||
                    [...druml.stdout].reverse().map((l) => cleanLine(l).trim()).find((l) => l) || '';
      druml.farewell = words;  // on its own line, over the Replay button
      cardText.textContent = words;
      setPaused(false, true);
      $('replay').focus({ preventScroll: true });
    }
    updateControls();
    emit('state');
  }
  function fail(message) {
    errorText = errorText || message;
    setState('error');
  }

  // --- loading -----------------------------------------------------------------------------
  const loads = [];  // {loaded, total} of each file
  function showProgress() {
    const loaded = loads.reduce((n, l) => n + l.loaded, 0);
    const total = loads.reduce((n, l) => n + Math.max(l.total, l.loaded), 0);
    const percent = total > 0 ? Math.min(100, Math.floor(loaded * 100 / total)) : 0;
    druml.progress = { loaded, total, percent };
    if (druml.progressSeen[druml.progressSeen.length - 1] !== percent) druml.progressSeen.push(percent);
    $('progress-bar').value = percent;
    $('progress-text').textContent =
      `${(loaded / 1e6).toFixed(2)} of ${(total / 1e6).toFixed(2)} MB, ${percent} %`;
  }
  function fromBase64(text) {
    const raw = atob(text.replace(/\s+/g, ''));
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }
  function fileError(name, why) {
    const error = new Error(`${name} could not be loaded (${why})`);
    error.file = name;
    return error;
  }
  // A file beside the page, or inside it (druml.html carries its files as base64 blocks).
  async function fetchBytes(name) {
    const progress = { loaded: 0, total: 0 };
    loads.push(progress);
    const inline = document.querySelector(`script[type="application/octet-stream"][data-name="${name}"]`);
    if (inline) {
      const bytes = fromBase64(inline.textContent);
      progress.loaded = progress.total = bytes.length;
      showProgress();
      return bytes;
    }
    let response;
    try {
      response = await fetch(name);
    } catch (e) {
      throw fileError(name, location.protocol === 'file:' ? 'the browser refuses files from disk'
                                                         : 'no answer from the server');
    }
    if (!response.ok) {
      const error = fileError(name, `${response.status} ${response.statusText}`.trim());
      error.status = response.status;
      error.progress = progress;
      throw error;
    }
    progress.total = Number(response.headers.get('Content-Length')) || 0;
    showProgress();
    if (!response.body) {
      const bytes = new Uint8Array(await response.arrayBuffer());
      progress.loaded = bytes.length;
      showProgress();
      return bytes;
    }
    const reader = response.body.getReader();
    const chunks = [];
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      chunks.push(value);
      progress.loaded += value.length;
      showProgress();
    }
    const bytes = new Uint8Array(progress.loaded);
    let at = 0;
    for (const c of chunks) { bytes.set(c, at); at += c.length; }
    progress.total = progress.loaded;
    showProgress();
    return bytes;
  }
  // gzip as written by the build; a server that already inflated it hands the plain bytes.
  async function inflate(name, bytes) {
    if (bytes.length < 2 || bytes[0] !== 0x1F || bytes[1] !== 0x8B) return bytes;
    if (typeof DecompressionStream !== 'function') {
      throw fileError(name, 'this browser cannot inflate it: it has no DecompressionStream');
    }
    try {
      const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
      return new Uint8Array(await new Response(stream).arrayBuffer());
    } catch (e) {
      throw fileError(name, 'it is not whole: ' + e.message);
    }
  }
  async function fetchFile(name) {
    // The compressed file first; a folder holding the plain one (a pack of one's own) works too.
    try {
      return await inflate(name, await fetchBytes(name + '.gz'));
    } catch (e) {
      if (e.status !== 404) throw e;
      loads.splice(loads.indexOf(e.progress), 1);
    }
    return inflate(name, await fetchBytes(name));
  }

  // The module's script: in the page already (druml.html), else fetched like the rest.
  async function loadScript() {
    if (typeof window.createDruml === 'function') return window.createDruml;
    const text = await fetchFile('druml.js');
    const url = URL.createObjectURL(new Blob([text], { type: 'text/javascript' }));
    await new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = url;
      script.onload = resolve;
      script.onerror = () => reject(new Error('druml.js could not be run'));
      document.head.appendChild(script);
    });
    URL.revokeObjectURL(url);
    if (typeof window.createDruml !== 'function') throw new Error('druml.js is not the show\'s module');
    return window.createDruml;
  }
  async function loadWasm() {
    const bytes = await fetchFile('druml.wasm');
    try {
      return await WebAssembly.compile(bytes);
    } catch (e) {
      throw fileError('druml.wasm', 'not a module this browser can run: ' + e.message);
    }
  }

  // "DRUMLPK1", then per file: u16 name length, name ('/'-separated, relative), u32 size, bytes.
  function unpack(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const decoder = new TextDecoder();
    if (bytes.length < 8 || decoder.decode(bytes.subarray(0, 8)) !== 'DRUMLPK1') {
      throw new Error('not a Druml pack');
    }
    const files = [];
    let at = 8;
    while (at < bytes.length) {
      if (at + 6 > bytes.length) throw new Error('the pack is cut short');
      const nameLength = view.getUint16(at, true);
      if (nameLength > MAX_NAME_BYTES) throw new Error(`a name of ${nameLength} bytes (at most ${MAX_NAME_BYTES})`);
      if (at + 6 + nameLength > bytes.length) throw new Error('the pack is cut short');
      const name = decoder.decode(bytes.subarray(at + 2, at + 2 + nameLength));
      const size = view.getUint32(at + 2 + nameLength, true);
      const start = at + 6 + nameLength;
      if (start + size > bytes.length) throw new Error('the pack is cut short');
      const parts = name.split('/');
      if (parts.length > MAX_NAME_PARTS) throw new Error(`a name ${parts.length} deep (at most ${MAX_NAME_PARTS})`);
      if (parts.some((p) => p === '' || p === '.' || p === '..')) throw new Error('bad name ' + name);
      if (files.length === MAX_FILES) throw new Error(`more than ${MAX_FILES} files`);
      files.push({ parts, data: bytes.subarray(start, start + size) });
      at = start + size;
    }
    return files;
  }
  async function loadPack() {
    try {
      return { files: unpack(await fetchFile(packName)) };
    } catch (e) {
      if (e.file && location.protocol === 'file:') throw e;
      return { files: [], note: 'druml: the content pack could not be loaded (' + e.message + ')' };
    }
  }

  function install(FS, files) {
    FS.mkdir(DATA_ROOT);
    const made = new Set();  // each folder once, however many files it holds
    for (const file of files) {
      let dir = DATA_ROOT;
      for (const part of file.parts.slice(0, -1)) {
        dir += '/' + part;
        if (made.has(dir)) continue;
        made.add(dir);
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
    const style = body.style;
    style.setProperty('--card-bg', css(sorted[Math.floor(sorted.length * 0.1)]));
    style.setProperty('--card-fg', css(sorted[sorted.length - 1]));
    style.setProperty('--card-edge', css(sorted[Math.floor(sorted.length * 0.6)]));
  }

  // --- sound and the show clock ------------------------------------------------------------
  let audioClock = false;
  let audioStart = 0;
  let clockStartMs = 0;
  let clockOffset = 0;    // seconds added to the raw clock: the time it spent paused
  let clockHeld = null;   // the clock while paused
  let clockLast = 0;
  let nextAudioTime = 0;
  let sources = [];
  let sampleRate = 44100;

  function createAudio() {
    const Ctx = window.AudioContext || window.webkitAudioContext;
    if (!Ctx) return null;
    try { return new Ctx({ sampleRate: 44100, latencyHint: 'interactive' }); } catch (e) { }
    try { return new Ctx(); } catch (e) { return null; }
  }
  // The audio clock at the sample being heard now: the output's own timestamp where the
  // browser gives one, else the context's time less its stated latency.
  function heardAudioTime() {
    const ctx = druml.audio;
    let heard = ctx.currentTime - (ctx.outputLatency || 0) - (ctx.baseLatency || 0);
    if (ctx.getOutputTimestamp && ctx.state === 'running') {
      const stamp = ctx.getOutputTimestamp();
      if (stamp && stamp.contextTime > 0 && stamp.performanceTime > 0) {
        heard = Math.min(ctx.currentTime,
                         stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000);
      }
    }
    druml.outputLatency = Math.max(0, ctx.currentTime - heard);
    return heard;
  }
  function rawClock() {
    if (audioClock) return heardAudioTime() - audioStart;
    return (performance.now() - clockStartMs) / 1000;
  }
  // Show-clock seconds: never backwards, still while paused.
  function clockSeconds() {
    if (clockHeld !== null) return clockHeld;
    clockLast = Math.max(clockLast, rawClock() + clockOffset, 0);
    return clockLast;
  }
  function showSeconds() {
    if (Module && Module._WebShowSeconds && druml.state === 'playing') return Module._WebShowSeconds();
    return druml.state === 'playing' ? clockSeconds() : 0;
  }
  function flushAudio() {
    for (const s of sources) { try { s.stop(); } catch (e) { } }
    sources = [];
    nextAudioTime = 0;
  }

  const page = {
    present(pointer) {
      image.data.set(Module.HEAPU8.subarray(pointer, pointer + 320 * 200 * 4));
      context.putImageData(image, 0, 0);
      if (druml.frames++ === 0) druml.firstFrameMs = performance.now();
    },
    setState,
    clockMicros() { return clockSeconds() * 1e6; },
    audioOpen(rate) {
      sampleRate = rate;
      nextAudioTime = 0;
      return !!druml.audio;
    },
    audioClose: flushAudio,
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

  // --- the transport -----------------------------------------------------------------------
  const canSeek = () => !!(Module && Module._WebSeek && Module._WebShowSeconds);
  const live = () => druml.state === 'playing';
  let autoPaused = false;  // paused because the tab was hidden

  // Pause stops the show clock (and with it the ticks the demo waits on) and the music where
  // they are; play goes on from the same moment.
  function setPaused(paused, quiet) {
    if (paused === druml.paused || (paused && !live())) return false;
    druml.paused = paused;
    if (paused) {
      clockHeld = clockSeconds();
      if (druml.audio) druml.audio.suspend().catch(() => { });
    } else {
      const held = clockHeld;
      const resumeClock = () => {
        if (held !== null && !druml.paused) {
          clockHeld = null;
          clockOffset += held - (rawClock() + clockOffset);
        }
      };
      if (druml.audio && live()) druml.audio.resume().then(resumeClock, resumeClock);
      else resumeClock();
    }
    if (Module && Module._WebSetPaused && live()) Module._WebSetPaused(paused ? 1 : 0);
    autoPaused = false;
    updateControls();
    if (!quiet) emit(paused ? 'pause' : 'play');
    return true;
  }
  function seek(s) {
    if (!canSeek() || !live() || !Number.isFinite(s)) return false;
    const to = Math.min(Math.max(s, 0), showLength());
    flushAudio();
    Module._WebSeek(to);
    // The module goes there at its next yield: the event says where, time still says where from.
    emit('seek', { to });
    updateControls();
    return true;
  }
  function showLength() {
    const last = druml.chapters[druml.chapters.length - 1];
    return last && last.end > 0 ? last.end : SHOW_SECONDS;
  }
  function chapterStep(step) {
    if (!canSeek() || druml.chapters.length === 0) return;
    const now = druml.time;
    let index = Module._WebChapterIndex ? Module._WebChapterIndex() : 0;
    // Back within the first seconds of a part goes to the one before it, as players do.
    if (step < 0 && index >= 0 && now - druml.chapters[index].start > 2) step = 0;
    index = Math.min(Math.max(index + step, 0), druml.chapters.length - 1);
    seek(druml.chapters[index].start);
  }
  function readChapters() {
    druml.chapters = [];
    if (!Module._WebChaptersJson) return;
    try {
      const list = JSON.parse(Module.UTF8ToString(Module._WebChaptersJson()));
      druml.chapters = list.filter((c) => c && typeof c.name === 'string' && Number.isFinite(c.start));
    } catch (e) { }
  }

  // --- keys --------------------------------------------------------------------------------
  // KeyboardEvent.code -> set-1 make code; extended keys are sent behind 0xE0.
  const KEYS = {
    Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06,
    Digit6: 0x07, Digit7: 0x08, Digit8: 0x09, Digit9: 0x0A, Digit0: 0x0B,
    Backspace: 0x0E, KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13,
    KeyT: 0x14, KeyY: 0x15, KeyU: 0x16, KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1A,
    BracketRight: 0x1B, Enter: 0x1C, ControlLeft: 0x1D, KeyA: 0x1E, KeyS: 0x1F, KeyD: 0x20,
    KeyG: 0x22, KeyH: 0x23, KeyJ: 0x24, KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27,
    Quote: 0x28, Backquote: 0x29, ShiftLeft: 0x2A, Backslash: 0x2B, KeyZ: 0x2C, KeyX: 0x2D,
    KeyC: 0x2E, KeyV: 0x2F, KeyB: 0x30, KeyN: 0x31, KeyM: 0x32, Comma: 0x33, Period: 0x34,
    Slash: 0x35, ShiftRight: 0x36, NumpadMultiply: 0x37, AltLeft: 0x38,
    CapsLock: 0x3A, F1: 0x3B, F2: 0x3C, F3: 0x3D, F4: 0x3E, F5: 0x3F, F6: 0x40, F7: 0x41,
    F8: 0x42, F9: 0x43, F10: 0x44, NumLock: 0x45, ScrollLock: 0x46, Numpad7: 0x47,
    Numpad8: 0x48, Numpad9: 0x49, NumpadSubtract: 0x4A, Numpad4: 0x4B, Numpad5: 0x4C,
    Numpad6: 0x4D, NumpadAdd: 0x4E, Numpad1: 0x4F, Numpad2: 0x50, Numpad3: 0x51, Numpad0: 0x52,
    NumpadDecimal: 0x53, IntlBackslash: 0x56, F11: 0x57, F12: 0x58,
    // A laptop has no keypad: the main row's - and =/+ are the volume keys too.
    Minus: 0x4A, Equal: 0x4E,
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
    if (!scan || !live()) return false;
    if (down) held.add(code); else held.delete(code);
    Module._WebKey(scan, EXTENDED[code] ? 1 : 0, down ? 1 : 0);
    return true;
  }
  // A button's press: make and break together, as a quick tap of the key would give them.
  function pressKey(code) {
    if (sendKey(code, true)) sendKey(code, false);
  }
  // The page's own keys while the show plays; the seeking ones only where the module seeks.
  function transportKey(code) {
    switch (code) {
      case 'Space': setPaused(!druml.paused); return true;
      case 'KeyF': toggleFullscreen(); return true;
    }
    if (!canSeek()) return false;
    switch (code) {
      case 'ArrowLeft': seek(druml.time - 5); return true;
      case 'ArrowRight': seek(druml.time + 5); return true;
      case 'PageUp': chapterStep(-1); return true;
      case 'PageDown': chapterStep(1); return true;
      case 'Home': seek(0); return true;
    }
    return false;
  }

  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;  // the browser's own shortcuts
    if (e.code === 'Tab') return;  // moves between the controls
    // A focused button takes Enter and Space itself; the focused timeline its arrows.
    const closest = (what) => e.target.closest && e.target.closest(what);
    if (closest('button, a') && /^(Enter|NumpadEnter|Space)$/.test(e.code)) return;
    if (closest('#timeline') && /^(Arrow|Home$|End$)/.test(e.code)) return;
    if (druml.state === 'waiting') { e.preventDefault(); start(); return; }
    if (druml.state !== 'playing') return;
    if (e.repeat && (KEYS[e.code] || EXTENDED[e.code] || e.code === 'Space')) {
      e.preventDefault();  // the keyboard controller repeats by itself
      if (!/^Arrow/.test(e.code) || !canSeek()) return;
    }
    if (transportKey(e.code)) { e.preventDefault(); return; }
    if (sendKey(e.code, true)) e.preventDefault();
  });
  document.addEventListener('keyup', (e) => { if (held.has(e.code) && sendKey(e.code, false)) e.preventDefault(); });
  // Keys released while the page had no focus would otherwise repeat for ever.
  window.addEventListener('blur', () => { for (const code of [...held]) sendKey(code, false); });

  // --- the controls ------------------------------------------------------------------------
  const fullscreenApi = !!(player.requestFullscreen && document.exitFullscreen);
  function isFull() {
    return document.fullscreenElement === player || body.classList.contains('filled');
  }
  // Without the Fullscreen API (a phone's browser may lack it for all but video), the stage
  // fills the page instead.
  function toggleFullscreen() {
    if (fullscreenApi) {
      if (document.fullscreenElement) document.exitFullscreen().catch(() => { });
      else player.requestFullscreen().catch(() => body.classList.toggle('filled'));
    } else {
      body.classList.toggle('filled');
    }
    layout();
  }
  stage.addEventListener('dblclick', (e) => { if (e.target === canvas) toggleFullscreen(); });
  $('card').addEventListener('click', (e) => {
    if (druml.state === 'waiting' && !e.target.closest('a')) start();
  });
  $('replay').addEventListener('click', (e) => { e.stopPropagation(); replay(); });
  $('play').addEventListener('click', () => setPaused(!druml.paused));
  $('skip').addEventListener('click', () => pressKey('Escape'));
  $('volume-down').addEventListener('click', () => pressKey('NumpadSubtract'));
  $('volume-up').addEventListener('click', () => pressKey('NumpadAdd'));
  $('fullscreen').addEventListener('click', toggleFullscreen);
  $('scale').addEventListener('click', () => {
    druml.scale = druml.scale === 'sharp' ? 'fill' : 'sharp';
    layout();
    updateControls();
  });
  $('log-toggle').addEventListener('click', () => {
    const open = $('console').hidden;
    $('console').hidden = !open;
    $('log-toggle').setAttribute('aria-expanded', String(open));
    layout();
  });
  $('copy-link').addEventListener('click', async () => {
    const url = new URL(location.href);
    url.searchParams.delete('at');
    url.searchParams.set('t', druml.time.toFixed(1));
    druml.link = url.href;
    let said = 'link copied';
    try { await navigator.clipboard.writeText(url.href); } catch (e) { said = url.href; }
    $('chapter-name').textContent = said;
  });
  document.addEventListener('fullscreenchange', () => { layout(); updateControls(); });

  // The timeline: the parts as chapters, click or drag to seek, arrows step 5 s.
  const timeline = $('timeline');
  function buildTimeline() {
    const marks = $('chapters');
    marks.textContent = '';
    const length = showLength();
    druml.chapters.forEach((c, i) => {
      const next = druml.chapters[i + 1];
      const end = next ? next.start : length;
      const mark = document.createElement('span');
      mark.className = 'chapter';
      mark.style.left = `${(100 * c.start) / length}%`;
      mark.style.width = `${(100 * Math.max(0, end - c.start)) / length}%`;
      mark.title = c.name;
      mark.dataset.name = c.name;
      marks.appendChild(mark);
    });
  }
  function timelineSeconds(e) {
    const rect = timeline.getBoundingClientRect();
    return Math.min(Math.max((e.clientX - rect.left) / rect.width, 0), 1) * showLength();
  }
  let dragging = false;
  timeline.addEventListener('pointerdown', (e) => {
    dragging = true;
    timeline.setPointerCapture(e.pointerId);
    const mark = e.target.closest('.chapter');
    if (mark) $('chapter-name').textContent = mark.dataset.name;  // a tap names the part
    seek(timelineSeconds(e));
  });
  timeline.addEventListener('pointermove', (e) => {
    const s = timelineSeconds(e);
    const c = [...druml.chapters].reverse().find((ch) => ch.start <= s);
    if (c) timeline.title = c.name;
    if (dragging) seek(s);
  });
  timeline.addEventListener('pointerup', () => { dragging = false; });
  timeline.addEventListener('keydown', (e) => {
    const step = { ArrowLeft: -5, ArrowRight: 5, ArrowDown: -5, ArrowUp: 5 }[e.code];
    if (step) { seek(druml.time + step); e.preventDefault(); }
    else if (e.code === 'Home') { seek(0); e.preventDefault(); }
  });

  function clockText(s) {
    const whole = Math.max(0, Math.floor(s));
    return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
  }
  let shownPart = null;
  function updateControls() {
    const playing = live();
    for (const id of ['play', 'skip', 'volume-down', 'volume-up']) $(id).disabled = !playing;
    $('play').textContent = druml.paused ? '▶' : '❚❚';
    $('play').setAttribute('aria-label', druml.paused ? 'Play (Space)' : 'Pause (Space)');
    $('play').setAttribute('aria-pressed', String(druml.paused));
    const seeking = canSeek();
    const telling = !!(Module && Module._WebShowSeconds);  // the module says where the show is
    timeline.hidden = !(seeking || (telling && druml.chapters.length > 0));
    timeline.classList.toggle('seeks', seeking);
    $('copy-link').hidden = !telling;
    $('scale').textContent = druml.scale === 'sharp' ? 'sharp' : 'fill';
    $('scale').setAttribute('aria-label',
      druml.scale === 'sharp' ? 'Scaling: sharp pixels (press for fill)' : 'Scaling: fill (press for sharp pixels)');
    $('fullscreen').setAttribute('aria-pressed', String(isFull()));
    if (!timeline.hidden && playing) {
      const t = druml.time;
      const length = showLength();
      $('played').style.width = `${Math.min(100, (100 * t) / length)}%`;
      timeline.setAttribute('aria-valuenow', t.toFixed(1));
      timeline.setAttribute('aria-valuemax', String(length));
      timeline.setAttribute('aria-valuetext', `${clockText(t)}${druml.part ? ', ' + druml.part : ''}`);
      $('time').textContent = `${clockText(t)} / ${clockText(length)}`;
      const part = druml.part;
      if (part !== shownPart) {
        shownPart = part;
        $('chapter-name').textContent = part || '';
        emit('part');
      }
    }
  }
  setInterval(() => { if (live()) updateControls(); }, 250);

  // Controls over the picture fade while the show plays and nothing moves.
  let idleTimer = 0;
  function wake() {
    body.classList.remove('idle');
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => { if (live() && !druml.paused) body.classList.add('idle'); }, 3000);
  }
  for (const type of ['pointermove', 'pointerdown', 'keydown', 'focusin']) {
    document.addEventListener(type, wake, { passive: true });
  }

  // Sharp: the largest whole-number scale of each axis (columns k device pixels wide, rows
  // round(1.2 k) high, the 4:3 of the day's monitors) that fits; fill: the largest 4:3 box,
  // smoothly scaled. Placed on whole device pixels so every column is as wide as the next.
  function layout() {
    const dpr = window.devicePixelRatio || 1;
    const full = isFull();
    const overlay = full || embedded || window.innerHeight < 500;
    body.classList.toggle('overlay', overlay);
    const controls = $('controls');
    const log = $('console');
    const reserve = overlay ? 0 : controls.offsetHeight + 8 + (log.hidden ? 0 : log.offsetHeight + 8);
    const rect = stage.getBoundingClientRect();
    const width = full ? window.innerWidth : rect.width;
    const height = full || embedded ? window.innerHeight
                                    : Math.max(120, window.innerHeight - reserve - (overlay ? 0 : 16));
    let w = 0, h = 0;
    if (druml.scale === 'sharp') {
      for (let kx = Math.floor((width * dpr) / 320); kx >= 1; kx--) {
        const ky = Math.round(kx * 1.2);
        if (320 * kx <= width * dpr + 0.01 && 200 * ky <= height * dpr + 0.01) {
          w = (320 * kx) / dpr;
          h = (200 * ky) / dpr;
          break;
        }
      }
    }
    const fillHeight = Math.min(height, (width * 3) / 4);
    // On a dense screen (a phone) a device pixel is too small to see, so a whole-number scale
    // that would leave a tenth of the screen empty gives way to the full 4:3 box, still
    // nearest-neighbour scaled.
    const dense = dpr >= 2 && h < 0.9 * fillHeight;
    if (!w || dense) {
      h = fillHeight;
      w = (h * 4) / 3;
    }
    stage.style.height = `${height}px`;
    const top = stage.getBoundingClientRect();
    const left = Math.round((top.left + (width - w) / 2) * dpr) / dpr - top.left;
    const down = Math.round((top.top + (height - h) / 2) * dpr) / dpr - top.top;
    canvas.style.width = `${w}px`;
    canvas.style.height = `${h}px`;
    canvas.style.left = `${left}px`;
    canvas.style.top = `${down}px`;
    canvas.classList.toggle('smooth', druml.scale === 'fill');
    druml.scaling = { width: w, height: h, devicePixelRatio: dpr, whole: !!w && druml.scale === 'sharp' && !dense };
  }
  window.addEventListener('resize', layout);
  if (window.visualViewport) window.visualViewport.addEventListener('resize', layout);

  // A hidden tab pauses the show and its music; shown again, it goes on where it was.
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) {
      if (live() && !druml.paused && !holding) { setPaused(true); autoPaused = true; }
    } else if (autoPaused) {
      setPaused(false);
    }
  });

  // Commands from an embedding page: {druml: "seek", seconds: S}, {druml: "pause"},
  // {druml: "play"}, {druml: "skip"}. Nothing else is taken, and only from the parent.
  window.addEventListener('message', (e) => {
    if (e.source !== window.parent || window.parent === window) return;
    const m = e.data;
    if (!m || typeof m !== 'object' || typeof m.druml !== 'string') return;
    if (m.druml === 'seek' && typeof m.seconds === 'number' && Number.isFinite(m.seconds)) seek(m.seconds);
    else if (m.druml === 'pause') setPaused(true);
    else if (m.druml === 'play') setPaused(false);
    else if (m.druml === 'skip') pressKey('Escape');
  });

  // --- start -------------------------------------------------------------------------------
  let loaded = null;  // {factory, wasm, files, note}
  let started = false;
  let replaying = false;  // a replay plays from the start, whatever ?t= said

  async function createModule() {
    const instance = await loaded.factory({
      noInitialRun: true,
      drumlPage: page,
      // The module's own messages; the program's console goes through preRun's terminals.
      print(text) { log(text, false); lineDone(text, false); },
      printErr(text) { log(text, true); lineDone(text, true); },
      preRun: [(m) => { m.FS.init(() => null, terminal(false), terminal(true)); }],
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(loaded.wasm, imports).then((i) => receive(i, loaded.wasm),
                                                             (e) => fail('druml: ' + e.message));
        return {};
      },
      onAbort(what) { fail('druml: the page stopped (' + what + ')'); },
    });
    Module = instance;
    install(Module.FS, loaded.files);
    readChapters();
    buildTimeline();
  }

  function start() {
    if (started || !loaded) return;
    started = true;
    const args = [];
    if (holding) args.push('--at', String(atSeconds));
    if (tracing) args.push('--trace');
    if (benching) args.push('--bench');
    // A module without --start takes it for an argument of the demo's, which ignores them.
    if (fromSeconds !== null && !replaying) args.push('--start', String(Math.max(0, fromSeconds)));
    if (!holding && !benching) {
      if (!druml.audio) druml.audio = createAudio();
      if (druml.audio) druml.audio.resume().catch(() => { });
    }
    clockStartMs = performance.now();
    clockOffset = 0;
    clockLast = 0;
    clockHeld = null;
    // The audio clock leads once the context runs; a page without sound keeps its own clock.
    const begin = () => {
      audioClock = false;
      if (druml.audio && druml.audio.state === 'running') {
        audioClock = true;
        audioStart = heardAudioTime();
      }
      try {
        Module.callMain(args);
      } catch (e) {
        if (!(e && (e.name === 'ExitStatus' || e === 'unwind'))) throw e;
      }
      if (benching) showBench();
      wake();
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

  // A fresh module from the compiled wasm and the pack the page holds; the click is the gesture.
  async function replay() {
    if (druml.state !== 'ended' && druml.state !== 'error') return;
    flushAudio();
    errorText = '';
    lastLine = '';
    druml.stdout = [];
    druml.frames = 0;
    logView.textContent = '';
    druml.farewell = null;
    druml.state = 'loading';
    body.dataset.state = 'loading';
    try {
      await createModule();
    } catch (e) {
      fail('druml: ' + e.message);
      return;
    }
    started = false;
    replaying = true;
    start();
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
    const rows = $('bench-rows');
    for (const scene of web.scenes) {
      const other = native && native.scenes.find((s) => s.file === scene.file);
      const tr = document.createElement('tr');
      const cells = [scene.file, scene.frameRange, scene.fps.toFixed(1),
        other ? other.fps.toFixed(1) : '-', other ? (scene.fps / other.fps).toFixed(2) : '-'];
      for (const c of cells) { const td = document.createElement('td'); td.textContent = c; tr.appendChild(td); }
      rows.appendChild(tr);
    }
    $('bench').hidden = false;
  }

  function fromDiskNote() {
    return 'This page cannot load its files from disk: the browser refuses file:// requests.\n' +
      'Open it through a web server instead: scripts/web.sh in the source tree, or\n' +
      'python3 -m http.server in this folder, then http://localhost:8000/ in the browser.\n' +
      '(druml.html, the one-file copy of the show, plays from disk as it is.)';
  }

  window.addEventListener('error', (e) => {
    if (druml.state !== 'error' && druml.state !== 'ended') fail('druml: ' + (e.message || 'the page stopped'));
  });
  window.addEventListener('unhandledrejection', (e) => {
    const why = e.reason && e.reason.message ? e.reason.message : String(e.reason);
    if (druml.state !== 'error' && druml.state !== 'ended') fail('druml: ' + why);
  });

  (async () => {
    layout();
    updateControls();
    showProgress();
    let factory, wasm, pack;
    try {
      [factory, wasm, pack] = await Promise.all([loadScript(), loadWasm(), loadPack()]);
    } catch (e) {
      if (location.protocol === 'file:' && e.file) { packNote = ''; fail(fromDiskNote()); return; }
      fail('druml: ' + e.message);
      return;
    }
    loaded = { factory, wasm, files: pack.files };
    if (pack.note) {
      // The show then meets the missing files itself and says so in its own words.
      packNote = pack.note;
      log(packNote, true);
    }
    try {
      await createModule();
    } catch (e) {
      fail('druml: ' + (e && e.message ? e.message : e));
      return;
    }
    paintCard(pack.files);
    updateControls();
    if (holding || benching) {
      start();
    } else {
      cardText.textContent = touch ? 'tap to start' : 'click or press a key to start';
      setState('waiting');
    }
  })();
})();
