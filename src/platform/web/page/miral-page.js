// The MIRAL page: checks what the browser offers, loads the show (miral.js), starts it
// on a click or a key (browsers start sound only after a user gesture), draws the frames
// the program hands over, and offers to play it again at the end.
//
// window.miral tells tests and curious users how it goes:
//   state        "loading", "ready", "playing", "ended" or "error"
//   frames       frames drawn since the show started
//   audioFrames  sample frames the audio output has played since the show started
//   error        what went wrong, in plain words ("" when nothing did)
//
// index.html?at=SECONDS draws the one frame of the show at that time, as the offline
// renderer (miral-render) does: the show runs from its start on a virtual clock at 60
// frames a second, without sound, and only that frame reaches the canvas.
//
// The show's threads need shared memory, which a browser gives only to a cross-origin
// isolated page. A host that sends the two headers for it (./run.sh web does) gives it
// at once; on any other static host the page installs its service worker
// (miral-service-worker.js), which adds them, and loads once more through it.
'use strict';

(function () {
  const WIDTH = 512, HEIGHT = 384;
  const SOUND_RATE = 44100;
  const AUDIO_TIMEOUT_MS = 3000;
  // Set in the tab's session storage just before the page loads itself again through
  // its service worker: a second load without shared memory gives up instead of looping.
  const RELOADED_KEY = 'miral-isolation-reload';
  const STATE_RUNNING = 1, STATE_ENDED = 2, STATE_FAILED = 3;
  const TOTAL_WORD = 7;  // WebAudioBlock: sample frames played in all

  const miral = window.miral = { state: 'loading', frames: 0, audioFrames: 0, error: '' };
  // Read live from the worklet's count, so that it is right even while the tab is hidden.
  Object.defineProperty(miral, 'audioFrames', {
    enumerable: true,
    get: () => (audio ? (audioTotal() - audioBase) >>> 0 : 0),
  });
  const canvas = document.getElementById('screen');
  const prompt = document.getElementById('prompt');
  const line = document.getElementById('line');
  const context = canvas.getContext('2d', { alpha: false });
  const image = context.createImageData(WIDTH, HEIGHT);

  let audio = null;          // { context, node } once the sound has started
  let audioBase = 0;         // the block's count when the show started
  let starting = false;
  let startWhenReady = false;  // a click or key came while the program was still loading
  let stillAt = -1;          // >= 0: the still picture at this time
  let note = '';             // said beside the show (for instance: no sound)

  function say(text, isError) {
    line.textContent = text;
    line.classList.toggle('error', !!isError);
    line.classList.toggle('hidden', text === '');
  }

  function fail(text) {
    miral.state = 'error';
    miral.error = text;
    prompt.classList.add('hidden');
    say(text, true);
  }

  // What the show needs of the browser that it lacks, in plain words; '' when all is there
  // but shared memory, which isolate() sees to.
  function missing() {
    if (location.protocol === 'file:') {
      return 'Opened as a file, the page cannot load the show: serve this folder with any web server ' +
        '(for instance python3 -m http.server in it) and open the address it gives.';
    }
    if (typeof WebAssembly !== 'object') return 'This browser cannot run WebAssembly, which the show is made of.';
    return '';
  }

  // Whether the page has already loaded itself again for shared memory in this tab (a
  // page without session storage counts as having done so: it never loads twice).
  function reloadMarked() {
    try {
      return sessionStorage.getItem(RELOADED_KEY) !== null;
    } catch (error) {
      return true;
    }
  }

  function markReload(on) {
    try {
      if (on) sessionStorage.setItem(RELOADED_KEY, '1'); else sessionStorage.removeItem(RELOADED_KEY);
    } catch (error) {
      // No session storage (a sandboxed frame): nothing to mark.
    }
  }

  // Resolves to '' when the page has shared memory, else to what is missing in plain
  // words. Without it, installs the service worker and loads the page again through it
  // (the promise then never settles).
  async function isolate() {
    const headers = 'Cross-Origin-Opener-Policy: same-origin and Cross-Origin-Embedder-Policy: require-corp';
    if (window.crossOriginIsolated) {
      markReload(false);
      return typeof SharedArrayBuffer === 'undefined' ? 'This browser has no shared memory (SharedArrayBuffer).' : '';
    }
    if (!window.isSecureContext || !navigator.serviceWorker) {
      return 'The page has no shared memory: serve it over https (or open it on this machine, as http://localhost), ' +
        'or with the headers ' + headers + '.';
    }
    if (reloadMarked()) {
      markReload(false);
      return 'The page has no shared memory, even through its service worker: serve it with the headers ' + headers + '.';
    }
    say('Preparing the page for this host…', false);
    try {
      await navigator.serviceWorker.register('miral-service-worker.js');
      await navigator.serviceWorker.ready;
    } catch (error) {
      return 'The page has no shared memory and could not install its service worker (' + error.message +
        '): serve it with the headers ' + headers + '.';
    }
    markReload(true);
    location.reload();
    return new Promise(() => {});
  }

  function withTimeout(promise, what) {
    return Promise.race([promise, new Promise((resolve, reject) => {
      setTimeout(() => reject(new Error(what + ' did not answer')), AUDIO_TIMEOUT_MS);
    })]);
  }

  // Starts the audio output (once) and its worklet; resolves to the output's rate.
  async function startAudio() {
    if (!audio) {
      if (typeof AudioContext === 'undefined' || typeof AudioWorkletNode === 'undefined') {
        throw new Error('this browser has no AudioWorklet');
      }
      const audioContext = new AudioContext({ sampleRate: SOUND_RATE });
      if (audioContext.sampleRate !== SOUND_RATE) {
        audioContext.close();
        throw new Error('the audio output runs at ' + audioContext.sampleRate + ' Hz, not ' + SOUND_RATE + ' Hz');
      }
      await withTimeout(audioContext.audioWorklet.addModule('miral-audio.js'), 'the audio worklet');
      const node = new AudioWorkletNode(audioContext, 'miral-ring', {
        numberOfInputs: 0,
        numberOfOutputs: 1,
        outputChannelCount: [2],
        processorOptions: { memory: Module.wasmMemory.buffer, block: Module._miral_web_audio_block() },
      });
      node.onprocessorerror = () => console.error('miral: the audio worklet failed');
      node.connect(audioContext.destination);
      audio = { context: audioContext, node: node };
    }
    await withTimeout(audio.context.resume(), 'the audio output');
    if (audio.context.state !== 'running') throw new Error('the audio output did not start');
    return audio.context.sampleRate;
  }

  function audioTotal() {
    return Module.HEAPU32[(Module._miral_web_audio_block() >> 2) + TOTAL_WORD];
  }

  // A click or a key: the show starts (again).
  async function start() {
    if (miral.state === 'loading') {
      startWhenReady = true;
      say('Starting…', false);
      return;
    }
    if (starting || (miral.state !== 'ready' && miral.state !== 'ended')) return;
    starting = true;
    prompt.classList.add('hidden');
    say('', false);
    let rate = 0;
    note = '';
    try {
      rate = await startAudio();
    } catch (error) {
      note = 'No sound: ' + error.message + '. The show runs silent.';
    }
    audioBase = audioTotal();
    miral.frames = 0;
    miral.error = '';
    if (Module._miral_web_start(-1, rate) === 1) {
      miral.state = 'playing';
      say(note, false);
    }
    starting = false;
  }

  function startStill() {
    miral.frames = 0;
    Module._miral_web_start(stillAt, 0);
    miral.state = 'playing';
    say('Drawing the show at ' + stillAt + ' s…', false);
  }

  // Every animation frame: the newest frame to the canvas, and the show's state.
  function animate() {
    requestAnimationFrame(animate);
    if (miral.state !== 'playing') return;
    const state = Module._miral_web_state();  // read before the frame: the last frame comes first
    const pixels = Module._miral_web_take_frame();
    if (pixels !== 0) {
      image.data.set(Module.HEAPU8.subarray(pixels, pixels + WIDTH * HEIGHT * 4));
      context.putImageData(image, 0, 0);
      ++miral.frames;
    }
    if (state === STATE_ENDED) {
      if (stillAt >= 0) {
        if (miral.frames === 0) {
          fail('The show ends before ' + stillAt + ' s: there is no frame to draw.');
          return;
        }
        miral.state = 'ended';
        say('', false);
        return;
      }
      miral.state = 'ended';
      say('The show has ended. Click or press a key to play it again.', false);
    } else if (state === STATE_FAILED) {
      fail('The show could not start: ' + (Module.UTF8ToString(Module._miral_web_error()) || 'unknown error'));
    }
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }

  function onKeyDown(event) {
    if (event.key === 'f' || event.key === 'F') {
      toggleFullScreen();
    } else if (event.key === 'Escape') {
      if (miral.state === 'playing' && stillAt < 0) Module._miral_web_escape(1);
    } else if (!event.repeat && stillAt < 0) {
      start();
    }
  }

  function onKeyUp(event) {
    if (event.key === 'Escape' && miral.state === 'playing' && stillAt < 0) Module._miral_web_escape(0);
  }

  // The program is loaded and waits for a show.
  function onReady() {
    miral.state = 'ready';
    performance.mark('miral-ready');
    requestAnimationFrame(animate);
    if (stillAt >= 0) {
      startStill();
    } else if (startWhenReady) {
      start();
    } else {
      say('', false);
      prompt.classList.remove('hidden');
    }
  }

  const problem = missing();
  if (problem) {
    fail(problem);
    return;
  }
  const at = new URLSearchParams(location.search).get('at');
  if (at !== null) {
    stillAt = Number(at);
    if (at.trim() === '' || !Number.isFinite(stillAt) || stillAt < 0) {
      fail('?at= wants a time in seconds from the start of the show, for instance ?at=30');
      return;
    }
  }

  if (stillAt < 0) {
    // The page answers at once; a start asked for while loading waits for the program.
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('keyup', onKeyUp);
    document.addEventListener('click', () => start());
    window.addEventListener('pagehide', () => {
      if (miral.state === 'playing') Module._miral_web_close();
    });
  }

  window.Module = {
    onRuntimeInitialized: onReady,
    onAbort: (what) => fail('The show stopped: ' + what),
  };
  isolate().then((noSharedMemory) => {
    if (noSharedMemory) {
      fail(noSharedMemory);
      return;
    }
    const script = document.createElement('script');
    script.src = 'miral.js';
    script.onerror = () => fail('miral.js could not be loaded.');
    document.body.appendChild(script);
  });
})();
