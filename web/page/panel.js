// The page's panel and its testing hook. Every control calls one of the
// playground's actions in the WebAssembly module (web/PageApi.cpp); the
// readout and the plots are read back from it a few times a second.
(() => {
'use strict';

const canvas = document.getElementById('canvas');
const byId = (id) => document.getElementById(id);

// Emscripten's module settings, read by wobbleton.js when it loads.
const Module = window.Module = {
  canvas,
  print: (text) => console.log(text),
  printErr: (text) => console.warn(text),
  // After main(), which makes the playground the panel calls.
  postRun: [() => startPanel()],
  onFirstFrame: () => {
    window.wobble.firstFrameMs = performance.now();
    byId('loading').remove();
  },
};

// Emscripten's GLFW listens for keys on the whole window. Keys that a
// focused control uses (a list, a slider's arrows, a button's space and
// Enter) stay with it; every other key goes to the scene.
function keyBelongsToControl(event) {
  const target = event.target;
  if (!target.matches) return false;
  return target.matches('select, input') || (target.matches('button') && (event.key === ' ' || event.key === 'Enter'));
}
for (const type of ['keydown', 'keypress', 'keyup']) {
  window.addEventListener(type, (event) => {
    if (keyBelongsToControl(event)) event.stopImmediatePropagation();
  }, true);
}
canvas.addEventListener('contextmenu', (event) => event.preventDefault());

// The testing hook; filled once the module runs.
window.wobble = { ready: false, firstFrameMs: null };

function startPanel() {
  const api = {
    key: Module.cwrap('wobble_key', 'number', ['number']),
    setPaused: Module.cwrap('wobble_set_paused', null, ['number']),
    step: Module.cwrap('wobble_step', null, []),
    reset: Module.cwrap('wobble_reset', null, []),
    dropBall: Module.cwrap('wobble_drop_ball', null, []),
    setSpeed: Module.cwrap('wobble_set_speed', null, ['number']),
    loadMesh: Module.cwrap('wobble_load_mesh', 'number', ['string', 'number', 'number']),
    generate: Module.cwrap('wobble_generate', 'number', ['string', 'number', 'number']),
    lastError: Module.cwrap('wobble_last_error', 'string', []),
    setVariant: Module.cwrap('wobble_set_variant', 'number', ['string']),
    tables: Module.cwrap('wobble_tables', 'string', []),
    settings: Module.cwrap('wobble_settings', 'string', []),
    setSetting: Module.cwrap('wobble_set_setting', 'number', ['string', 'number']),
    material: Module.cwrap('wobble_material', 'string', []),
    setMaterial: Module.cwrap('wobble_set_material', 'number', ['string', 'number']),
    meshText: Module.cwrap('wobble_mesh_text', 'string', []),
    state: Module.cwrap('wobble_state', 'string', []),
    shown: Module.cwrap('wobble_shown', 'string', []),
    nodeOnCanvas: Module.cwrap('wobble_node_on_canvas', 'string', ['number']),
    toCanvas: Module.cwrap('wobble_to_canvas', 'string', ['number', 'number', 'number']),
    plot: Module.cwrap('wobble_plot', 'number', ['number']),
    plotLength: Module.cwrap('wobble_plot_length', 'number', []),
    copyPlot: Module.cwrap('wobble_copy_plot', 'number', ['number']),
    copyPlotLength: Module.cwrap('wobble_copy_plot_length', 'number', []),
    goTo: Module.cwrap('wobble_go_to', 'number', ['number']),
    stepBack: Module.cwrap('wobble_step_back', 'number', []),
    time: Module.cwrap('wobble_time', 'string', []),
    startCompare: Module.cwrap('wobble_start_compare', null, []),
    endCompare: Module.cwrap('wobble_end_compare', null, ['number']),
    stateText: Module.cwrap('wobble_state_text', 'string', ['number']),
    scriptedRun: Module.cwrap('wobble_scripted_run', 'string', ['string', 'string', 'number', 'string']),
    instruments: Module.cwrap('wobble_instruments', 'string', []),
    pick: Module.cwrap('wobble_pick', null, ['number']),
    nextColouring: Module.cwrap('wobble_next_colouring', null, []),
    gallery: Module.cwrap('wobble_gallery', 'string', []),
    loadScene: Module.cwrap('wobble_load_scene', 'number', ['string']),
    bodyPlot: Module.cwrap('wobble_body_plot', 'number', ['number']),
    recordStart: Module.cwrap('wobble_record_start', 'string', []),
    recordStop: Module.cwrap('wobble_record_stop', 'string', []),
    recording: Module.cwrap('wobble_recording', 'number', []),
    replayOpen: Module.cwrap('wobble_replay_open', 'number', ['string']),
    replay: Module.cwrap('wobble_replay', 'string', []),
    replayStop: Module.cwrap('wobble_replay_stop', null, []),
    draw: Module.cwrap('wobble_draw', null, []),
    importTriangles: Module.cwrap('wobble_import_triangles', 'string',
      ['string', 'number', 'number', 'number', 'number', 'string']),
    importedText: Module.cwrap('wobble_imported_text', 'string', []),
  };
  const state = () => JSON.parse(api.state());

  function showMessage(text, isError) {
    const message = byId('message');
    message.textContent = text;
    message.className = isError ? 'error' : '';
  }

  // A mesh file's bytes go to the parser as they are; a fault leaves the
  // body that was running and shows the parser's one line.
  function loadBytes(name, bytes) {
    const pointer = Module._malloc(Math.max(bytes.length, 1));
    Module.HEAPU8.set(bytes, pointer);
    const ok = api.loadMesh(name, pointer, bytes.length);
    Module._free(pointer);
    if (ok) {
      showMessage(`${name}: ${state().nodes} nodes`, false);
      showOwnBody(name);
    } else {
      showMessage(api.lastError(), true);
    }
    refreshControls();
    return ok === 1;
  }
  // A scene of the gallery, built into the page, or a scene file the user
  // gave: it and the mesh files given with it are written to a folder of
  // their own in the page's file system, where the scene finds its bodies.
  function openScene(path, label, folder) {
    const ok = api.loadScene(path);
    if (ok) {
      const s = state();
      showMessage(`${label}: ${s.bodies.length} ${s.bodies.length === 1 ? 'body' : 'bodies'}, ` +
                  `${s.nodes} nodes, ${s.obstacles} ${s.obstacles === 1 ? 'obstacle' : 'obstacles'}`, false);
      byId('shape').value = '';
    } else {
      // The messages name the files as the user knows them, without the folder.
      showMessage(api.lastError().split(`${folder}/`).join(''), true);
    }
    refreshControls();
    return ok === 1;
  }
  // A record: its events file played from its first line, its bodies
  // and scenes read beside it; a bad one leaves the world as it was and
  // shows its one line.
  function openRecord(path, label, folder) {
    const ok = api.replayOpen(path);
    if (ok) {
      showMessage(`${label}: playing the record`, false);
      byId('scene').value = '';
    } else {
      showMessage(api.lastError().split(`${folder}/`).join(''), true);
    }
    refreshControls();
    return ok === 1;
  }
  // A model of another program: three's loaders read it (only as parsers),
  // its triangles go to the import's stages compiled from the desktop's
  // (web/PageApi.cpp), which make the body `wobble mesh import` makes.
  const MODEL_FILE = /\.(obj|stl|ply|gltf|glb)$/i;
  const LOADERS = './lib/three/examples/jsm/loaders/';
  async function readTriangles(file, list) {
    const THREE = await import('three');
    const ending = file.name.split('.').pop().toLowerCase();
    let object;
    if (ending === 'obj') {
      const { OBJLoader } = await import(`${LOADERS}OBJLoader.js`);
      object = new OBJLoader().parse(await file.text());
    } else if (ending === 'stl') {
      const { STLLoader } = await import(`${LOADERS}STLLoader.js`);
      object = new THREE.Mesh(new STLLoader().parse(await file.arrayBuffer()));
    } else if (ending === 'ply') {
      const { PLYLoader } = await import(`${LOADERS}PLYLoader.js`);
      object = new THREE.Mesh(new PLYLoader().parse(await file.arrayBuffer()));
    } else {
      const { GLTFLoader } = await import(`${LOADERS}GLTFLoader.js`);
      // A .gltf's buffers given beside it are found by their names.
      const manager = new THREE.LoadingManager();
      const urls = new Map(list.map((f) => [f.name, URL.createObjectURL(f)]));
      manager.setURLModifier((url) => urls.get(decodeURIComponent(url.split('/').pop())) || url);
      try {
        object = (await new GLTFLoader(manager).parseAsync(await file.arrayBuffer(), '')).scene;
      } finally {
        for (const url of urls.values()) URL.revokeObjectURL(url);
      }
    }
    // Every surface of the model in place, as the desktop's reader puts
    // them (lines and points make no body and are left out).
    object.updateMatrixWorld(true);
    const points = [], faces = [];
    const still = new THREE.Matrix4(), v = new THREE.Vector3();
    object.traverse((node) => {
      const position = node.isMesh && node.geometry && node.geometry.getAttribute('position');
      if (!position) return;
      const moved = !node.matrixWorld.equals(still);
      const first = points.length / 3;
      for (let i = 0; i < position.count; i++) {
        v.fromBufferAttribute(position, i);
        if (moved) v.applyMatrix4(node.matrixWorld);
        points.push(v.x, v.y, v.z);
      }
      const index = node.geometry.index;
      const corners = index ? index.count : position.count;
      for (let i = 0; i + 2 < corners; i += 3) {
        for (let k = 0; k < 3; k++) faces.push(first + (index ? index.getX(i + k) : i + k));
      }
    });
    return { points, faces };
  }
  function showReport(lines) {
    const report = byId('import-report');
    report.hidden = lines.length === 0;
    report.innerHTML = lines.map((line) => `<li>${escape(line)}</li>`).join('');
  }
  let lastImport = null;
  async function importModel(file, list) {
    showReport([]);
    showMessage(`${file.name}: reading and importing (welding, remeshing, finding the gas by simulating: ` +
                'up to a minute)...', false);
    let soup;
    try {
      soup = await readTriangles(file, list);
    } catch (e) {
      const problem = `cannot read ${file.name} as a model: ${String(e.message || e).split('\n')[0]}`;
      lastImport = { name: file.name, ok: false, report: [], problem, meshText: '' };
      showMessage(problem, true);
      return false;
    }
    await new Promise((resolve) => setTimeout(resolve, 30));  // the message is drawn first
    const pointsAt = Module._malloc(Math.max(soup.points.length, 1) * 8);
    const facesAt = Module._malloc(Math.max(soup.faces.length, 1) * 4);
    Module.HEAPF64.set(soup.points, pointsAt / 8);
    Module.HEAP32.set(soup.faces, facesAt / 4);
    const result = JSON.parse(api.importTriangles(file.name, pointsAt, soup.points.length / 3, facesAt,
                                                  soup.faces.length / 3, byId('import-detail').value));
    Module._free(pointsAt);
    Module._free(facesAt);
    showReport(result.report);
    lastImport = { name: file.name, ok: result.ok, report: result.report, problem: result.problem,
                   meshText: result.ok ? api.importedText() : '' };
    if (result.ok) {
      showMessage(`${file.name}: imported, ${state().nodes} nodes`, false);
      showOwnBody(file.name);
      byId('scene').value = '';
    } else {
      showMessage(result.problem, true);
    }
    refreshControls();
    return result.ok;
  }

  // Only plain names: a file's name cannot reach out of its folder.
  const plainName = (name) => /^[^/\\]+$/.test(name) && name !== '..' && name !== '.';
  let opened = 0;
  async function loadFiles(files) {
    const list = Array.from(files);
    const zip = list.find((f) => /\.zip$/i.test(f.name));
    const events = list.find((f) => /\.events$/i.test(f.name));
    const scene = list.find((f) => /\.toml$/i.test(f.name));
    const model = list.find((f) => MODEL_FILE.test(f.name));
    if (!zip && !events && !scene && model) return importModel(model, list);
    if (!zip && !events && !scene) return loadBytes(list[0].name, new Uint8Array(await list[0].arrayBuffer()));
    const folder = `/opened-${++opened}`;
    Module.FS.mkdir(folder);
    if (zip) {
      // A downloaded record: the files of its one folder, by their plain names.
      let entries;
      try {
        entries = fflate.unzipSync(new Uint8Array(await zip.arrayBuffer()));
      } catch (e) {
        showMessage(`${zip.name}: not a zip file (${e.message})`, true);
        return false;
      }
      let record = null;
      for (const [path, bytes] of Object.entries(entries)) {
        const name = path.split('/').pop();
        if (!plainName(name)) continue;
        Module.FS.writeFile(`${folder}/${name}`, bytes);
        if (/\.events$/i.test(name) && !record) record = name;
      }
      if (!record) {
        showMessage(`${zip.name}: no record in it (no .events file)`, true);
        return false;
      }
      return openRecord(`${folder}/${record}`, zip.name, folder);
    }
    for (const f of list) {
      if (plainName(f.name)) Module.FS.writeFile(`${folder}/${f.name}`, new Uint8Array(await f.arrayBuffer()));
    }
    if (events) return openRecord(`${folder}/${events.name}`, events.name, folder);
    byId('scene').value = '';
    return openScene(`${folder}/${scene.name}`, scene.name, folder);
  }

  // ---- Keep: a record, a picture of the view, a GIF of it
  function showKept(text, isError) {
    const said = byId('keep-said');
    said.textContent = text;
    said.className = isError ? 'hint error' : 'hint';
  }
  function download(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }
  // Recording writes into a folder of the module's file system as the
  // desktop writes beside its record; stopping packs that folder into one
  // zip (one folder in it, wobbleton-record/, to unpack and replay with
  // `wobble run --events session.events`).
  let lastRecord = null;
  function startRecording() {
    const folder = api.recordStart();
    if (!folder) {
      showKept(api.lastError(), true);
      return false;
    }
    byId('record').textContent = 'Stop and download';
    byId('record').classList.add('recording');
    showKept('Recording from the start of this world: everything you do is kept.', false);
    refreshControls();
    return true;
  }
  function stopRecording() {
    const folder = api.recordStop();
    // The state the record ends at, read before the world steps again.
    const stateText = api.stateText(0);
    byId('record').textContent = 'Record';
    byId('record').classList.remove('recording');
    if (!folder) return null;
    const files = {};
    const names = Module.FS.readdir(folder).filter((n) => n !== '.' && n !== '..').sort();
    for (const name of names) files[`wobbleton-record/${name}`] = Module.FS.readFile(`${folder}/${name}`);
    const steps = Number(new TextDecoder().decode(files['wobbleton-record/session.events'])
      .trimEnd().split('\n').pop().split(' ')[0]);
    download(new Blob([fflate.zipSync(files)], { type: 'application/zip' }), 'wobbleton-record.zip');
    showKept(`wobbleton-record.zip: ${steps} steps, ${names.length} files. Unzip it and run ` +
             '`wobble run --events session.events` in its folder, or open it here.', false);
    lastRecord = { folder, names, stateText, steps };
    return lastRecord;
  }
  byId('record').addEventListener('click', () => {
    if (api.recording()) stopRecording(); else startRecording();
  });

  // A picture of the view as drawn now, at the canvas's size or scaled to
  // `width`: the scene is drawn and copied in one call, before the browser
  // clears the canvas's picture.
  function grabView(width) {
    const scale = width ? width / canvas.width : 1;
    const copy = Object.assign(document.createElement('canvas'),
      { width: Math.round(canvas.width * scale), height: Math.round(canvas.height * scale) });
    const g = copy.getContext('2d', { willReadFrequently: true });
    api.draw();
    g.drawImage(canvas, 0, 0, copy.width, copy.height);
    return { copy, g };
  }
  function savePng() {
    const { copy } = grabView(0);
    return new Promise((resolve) => copy.toBlob((blob) => {
      download(blob, 'wobbleton.png');
      showKept(`wobbleton.png: the view, ${copy.width}x${copy.height}.`, false);
      resolve(true);
    }, 'image/png'));
  }
  byId('save-png').addEventListener('click', savePng);

  // A GIF of the view: GIF_FRAMES pictures about GIF_EVERY_MS apart as the
  // scene runs, at half the canvas's size, each with its own 256 colours.
  const GIF_FRAMES = 45, GIF_EVERY_MS = 66, GIF_WIDTH = 512;
  let gifBusy = false;
  function saveGif() {
    if (gifBusy) return Promise.resolve(false);
    gifBusy = true;
    byId('save-gif').disabled = true;
    const frames = [];
    let last = 0;
    showKept('Taking the GIF: 3 seconds of the view...', false);
    return new Promise((resolve) => {
      const take = (now) => {
        if (frames.length && now - last < GIF_EVERY_MS) {
          requestAnimationFrame(take);
          return;
        }
        const { copy, g } = grabView(GIF_WIDTH);
        frames.push({ data: g.getImageData(0, 0, copy.width, copy.height).data, width: copy.width,
                      height: copy.height, delay: frames.length ? now - last : GIF_EVERY_MS });
        last = now;
        if (frames.length < GIF_FRAMES) {
          requestAnimationFrame(take);
          return;
        }
        const gif = gifenc.GIFEncoder();
        for (const f of frames) {
          const palette = gifenc.quantize(f.data, 256);
          gif.writeFrame(gifenc.applyPalette(f.data, palette), f.width, f.height,
            { palette, delay: Math.round(f.delay) });
        }
        gif.finish();
        download(new Blob([gif.bytes()], { type: 'image/gif' }), 'wobbleton.gif');
        showKept(`wobbleton.gif: ${frames.length} pictures of the view, ${frames[0].width}x${frames[0].height}.`, false);
        gifBusy = false;
        byId('save-gif').disabled = false;
        resolve(true);
      };
      requestAnimationFrame(take);
    });
  }
  byId('save-gif').addEventListener('click', saveGif);

  byId('mesh-file').addEventListener('change', (event) => {
    if (event.target.files.length) loadFiles(event.target.files);
    event.target.value = '';  // the same file may be picked again
  });
  // The gallery's scenes, in the Scene menu.
  for (const name of JSON.parse(api.gallery())) {
    byId('scene').append(Object.assign(document.createElement('option'), {
      value: name, textContent: name.replace(/\.toml$/, ''),
    }));
  }
  byId('scene').addEventListener('change', (event) => {
    if (event.target.value) openScene(event.target.value, event.target.value, '/scenes');
  });
  const stage = byId('stage');
  stage.addEventListener('dragover', (event) => {
    event.preventDefault();
    stage.classList.add('dropping');
  });
  stage.addEventListener('dragleave', () => stage.classList.remove('dropping'));
  stage.addEventListener('drop', (event) => {
    event.preventDefault();
    stage.classList.remove('dropping');
    if (event.dataTransfer.files.length) loadFiles(event.dataTransfer.files);
  });

  // A body of the user's own stands in the Shape menu while it runs.
  function showOwnBody(name) {
    const menu = byId('shape');
    let own = byId('own-body');
    if (!own) {
      own = Object.assign(document.createElement('option'), { id: 'own-body' });
      menu.prepend(own);
    }
    own.textContent = `${name} (${state().nodes} nodes, your file)`;
    own.value = 'own';
    menu.value = 'own';
  }

  function chooseShape() {
    if (byId('shape').value === 'own' || !byId('shape').value) return;
    byId('scene').value = '';
    byId('own-body')?.remove();
    const [shape, level, size, variant] = byId('shape').value.split(',');
    byId('variant').value = variant;
    api.setVariant(variant);
    if (api.generate(shape, Number(level), Number(size))) showMessage(`${shape}: ${state().nodes} nodes`, false);
    else showMessage(api.lastError(), true);
    refreshControls();
  }
  byId('shape').addEventListener('change', chooseShape);
  byId('variant').addEventListener('change', (event) => {
    api.setVariant(event.target.value);
    refreshControls();
  });

  byId('pause').addEventListener('click', () => api.key(32));
  byId('step').addEventListener('click', () => {
    api.setPaused(1);
    api.step();
  });
  byId('reset').addEventListener('click', () => {
    api.reset();
    refreshControls();
  });
  byId('ball').addEventListener('click', () => api.dropBall());

  // The timeline: the kept steps, from the first it can go back to to the last.
  const time = () => JSON.parse(api.time());
  byId('timeline').addEventListener('input', (event) => {
    if (!api.goTo(Number(event.target.value))) showMessage(api.lastError(), true);
    showTime(time());
  });
  byId('step-back').addEventListener('click', () => {
    if (!api.stepBack()) showMessage(api.lastError(), true);
    showTime(time());
  });
  byId('step-on').addEventListener('click', () => {
    api.setPaused(1);
    api.step();
    showTime(time());
  });
  byId('to-end').addEventListener('click', () => {
    if (!api.goTo(time().end)) showMessage(api.lastError(), true);
    showTime(time());
  });
  byId('compare').addEventListener('click', () => {
    api.startCompare();
    showTime(time());
  });
  byId('keep-run').addEventListener('click', () => {
    api.endCompare(0);
    refreshControls();
    showTime(time());
  });
  byId('keep-copy').addEventListener('click', () => {
    api.endCompare(1);
    refreshControls();
    showTime(time());
  });
  function showTime(t) {
    const line = byId('timeline');
    Object.assign(line, { min: t.earliest, max: t.end, disabled: t.comparing });
    line.value = t.now;
    byId('step-back').disabled = t.comparing || t.now <= t.earliest;
    byId('to-end').disabled = t.comparing || t.now === t.end;
    byId('time-said').textContent = t.comparing ? 'The timeline waits while two runs are compared.'
      : `step ${t.now} of ${t.end}: it can go back to step ${t.earliest} (${t.now - t.earliest} steps, ` +
        `${shortNumber(t.timeBack)} model time units)` +
        (t.now < t.end ? '. Stepping on goes through the kept steps again; any change here starts a new history.' : '');
    byId('compare').hidden = t.comparing;
    byId('keep-run').hidden = byId('keep-copy').hidden = !t.comparing;
    byId('keep-copy').disabled = !t.canKeepCopy;
    byId('compare-said').textContent = t.comparing
      ? `Comparing since step ${t.compareFrom}: the copy keeps the values it had.` +
        (t.copyLostAt >= 0 ? ` The copy's numbers were lost at step ${t.copyLostAt}; it stopped there.` : '')
      : t.notice || 'Then change any setting or material value: both go on side by side, the copy as a pale ' +
        'ghost over the body and a green curve in the plots.';
  }
  byId('inflate').addEventListener('click', () => api.key('a'.charCodeAt(0)));
  byId('kick-side').addEventListener('click', () => api.key('e'.charCodeAt(0)));
  byId('kick-up').addEventListener('click', () => api.key('r'.charCodeAt(0)));
  // Speed in halvings and doublings, as [ and ] change it.
  byId('speed').addEventListener('input', (event) => api.setSpeed(2 ** Number(event.target.value)));

  // Three digits, no trailing zeros.
  const shortNumber = (value) => String(Number(Number(value).toPrecision(3)));

  // The user's tables, from the module: the same settings, ranges, material
  // values and keys as the desktop playground.
  const tables = JSON.parse(api.tables());

  // A slider over [low, high]; a logarithmic one moves by factors: its
  // position runs from 0 to 1000 and maps to low * (high / low) ^ (position / 1000).
  function makeSlider(parent, id, entry, onChange) {
    const row = document.createElement('label');
    row.className = 'slider';
    row.textContent = entry.label;
    row.title = `${entry.help} (${entry.unit}${entry.startsAs ? `; starts as ${entry.startsAs}` : ''})`;
    const input = Object.assign(document.createElement('input'), { type: 'range', id });
    const output = document.createElement('output');
    const slider = {
      entry, input, output,
      toValue: (position) => entry.log ? entry.low * (entry.high / entry.low) ** (position / 1000) : Number(position),
      show(value, high) {
        if (high !== undefined) entry.high = high;
        if (entry.log) Object.assign(input, { min: 0, max: 1000, step: 'any' });
        else Object.assign(input, { min: entry.low, max: entry.high, step: entry.whole ? 1 : 'any' });
        input.value = entry.log ? 1000 * Math.log(value / entry.low) / Math.log(entry.high / entry.low) : value;
        output.textContent = shortNumber(value);
      },
    };
    input.addEventListener('input', () => onChange(slider, slider.toValue(Number(input.value))));
    row.append(input, output);
    parent.append(row);
    return slider;
  }

  // A check box for a physical term's switch: 1 on, 0 off.
  function makeSwitch(parent, id, entry) {
    const row = document.createElement('label');
    row.className = 'switch';
    row.title = `${entry.help} (${entry.unit}; starts as ${entry.startsAs})`;
    const box = Object.assign(document.createElement('input'), { type: 'checkbox', id });
    box.addEventListener('change', () => api.setSetting(entry.name, box.checked ? 1 : 0));
    row.append(box, ` ${entry.label}`);
    parent.append(row);
    return { show(value) { box.checked = value !== 0; } };
  }

  // A slider for every setting, set from the world's values; the terms'
  // switches as check boxes of their own.
  const sliders = {};
  for (const entry of tables.settings.filter((e) => e.switch)) {
    sliders[entry.name] = makeSwitch(byId('terms'), `setting-${entry.name}`, entry);
  }
  for (const entry of tables.settings.filter((e) => !e.switch)) {
    sliders[entry.name] = makeSlider(byId('tuning'), `setting-${entry.name}`, entry, (slider, value) => {
      api.setSetting(entry.name, value);
      slider.output.textContent = shortNumber(value);
    });
  }
  // The body's material: one slider each; a change builds the body again
  // and sets the settings' sliders from its start.
  const materialSliders = {};
  for (const entry of tables.material) {
    materialSliders[entry.name] = makeSlider(byId('material'), `material-${entry.name}`, entry, (slider, value) => {
      if (!api.setMaterial(entry.name, value)) showMessage(api.lastError(), true);
      refreshControls();
    });
  }
  // Saves the body with its material as a mesh file.
  byId('save-mesh').addEventListener('click', () => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([api.meshText()], { type: 'text/plain' }));
    link.download = 'body.mesh';
    link.click();
    URL.revokeObjectURL(link.href);
  });
  // What is shown: a check box for every key of the table that switches
  // something shown (t, m, n, s).
  for (const k of tables.keys.filter((k) => k.shows)) {
    const row = document.createElement('label');
    const box = Object.assign(document.createElement('input'), { type: 'checkbox', id: `shown-${k.key}` });
    box.addEventListener('change', () => {
      if (JSON.parse(api.shown())[k.key] !== box.checked) api.key(k.code);
    });
    row.append(box, ` ${k.label} (${k.key})`);
    byId('shown').append(row);
  }
  // The keys, from the same table as the desktop's help.
  byId('keys').innerHTML = tables.keys.map((k) =>
    `<dt>${k.key.replace(/[<&]/g, '')}</dt><dd>${k.help.replace(/[<&]/g, '')}</dd>`).join('');

  function refreshControls() {
    const fresh = JSON.parse(api.tables());
    const values = JSON.parse(api.settings());
    for (const entry of fresh.settings) sliders[entry.name].show(values[entry.name], entry.high);
    const material = JSON.parse(api.material());
    for (const [name, slider] of Object.entries(materialSliders)) slider.show(material[name]);
  }

  // The readout, the buttons' words and the check boxes follow the scene.
  const READOUT = [
    ['step', 'step'], ['modelTime', 'model time'], ['nodes', 'nodes'], ['springs', 'springs'],
    ['triangles', 'triangles'], ['balls', 'balls'], ['ballsGone', 'balls gone'], ['volume', 'volume'], ['pressure', 'pressure factor'],
    ['insidePressure', 'gas pressure'], ['kineticEnergy', 'kinetic energy'],
  ];
  function showReadout(s) {
    byId('readout').innerHTML = READOUT.map(([field, label]) => {
      const value = typeof s[field] === 'number' && !Number.isInteger(s[field]) ? s[field].toPrecision(5) : s[field];
      return `<dt>${label}</dt><dd>${String(value).replace(/[<&]/g, '')}</dd>`;
    }).join('');
    byId('pause').textContent = s.paused ? 'Run' : 'Pause';
    byId('speed').value = Math.log2(s.speed);
    byId('speed-value').textContent = s.speed >= 1 ? String(s.speed) : `1/${1 / s.speed}`;
    byId('inflate').textContent = s.inflating ? 'Deflate' : 'Inflate';
    byId('guard').textContent = s.guard;
    byId('body-name').textContent = `${s.body}, ${s.variant} scene`;
    // In a world of several bodies, a line for each in its plot colour.
    byId('bodies').innerHTML = s.bodies.length < 2 ? '' : s.bodies.map((b, i) =>
      `<li style="color:${b.colour}">${i + 1}. ${b.name.replace(/[<&]/g, '')}: ${b.nodes} nodes, volume ` +
      `${shortNumber(b.volume)}, gas pressure ${shortNumber(b.insidePressure)}` +
      (b.tornAt >= 0 ? `, torn at step ${b.tornAt}` : '') + '</li>').join('');
    const shown = JSON.parse(api.shown());
    for (const [key, on] of Object.entries(shown)) byId(`shown-${key}`).checked = on;
  }

  // A series from the module's memory, oldest first, drawn to fit its
  // canvas; the compared copy's over it in the ghost's green, on one scale.
  function drawPlot(id, which, colour) {
    const plot = byId(id);
    const g = plot.getContext('2d');
    const series = (start, n) => Array.from(Module.HEAPF32.subarray(start / 4, start / 4 + n));
    const run = series(api.plot(which), api.plotLength());
    const copy = series(api.copyPlot(which), api.copyPlotLength());
    g.clearRect(0, 0, plot.width, plot.height);
    const n = Math.max(run.length, copy.length);
    if (n < 2) return;
    let low = Infinity, high = -Infinity;
    for (const v of run.concat(copy)) if (Number.isFinite(v)) { low = Math.min(low, v); high = Math.max(high, v); }
    if (!(high >= low)) return;
    const range = high - low || Math.abs(high) || 1;
    for (const [values, stroke] of [[run, colour], [copy, '#9dffb4']]) {
      g.strokeStyle = stroke;
      g.beginPath();
      values.forEach((v, i) => {
        const x = (i / (n - 1)) * plot.width, y = plot.height - 14 - ((v - low) / range) * (plot.height - 28);
        if (i === 0) g.moveTo(x, y); else g.lineTo(x, y);
      });
      g.stroke();
    }
    g.fillStyle = '#a8a8d0';
    g.font = '11px sans-serif';
    g.fillText(high.toPrecision(4), 2, 11);
    g.fillText(low.toPrecision(4), 2, plot.height - 2);
  }

  // The ledger stacked: each energy a band, the line of total + lost in
  // white, the total at the start dashed red.
  function drawLedger(energy) {
    const plot = byId('plot-ledger');
    const g = plot.getContext('2d');
    g.clearRect(0, 0, plot.width, plot.height);
    const n = energy.balance.length;
    if (n < 2) return;
    const span = energy.high - energy.low || 1;
    const x = (i) => (i / (n - 1)) * plot.width;
    const y = (v) => plot.height - ((v - energy.low) / span) * plot.height;
    for (const band of energy.bands) {
      g.fillStyle = band.colour;
      g.beginPath();
      band.high.forEach((v, i) => (i ? g.lineTo(x(i), y(v)) : g.moveTo(x(i), y(v))));
      for (let i = n - 1; i >= 0; i--) g.lineTo(x(i), y(band.low[i]));
      g.closePath();
      g.fill();
    }
    for (const [values, stroke, dash] of [[energy.balance, '#ffffff', []], [energy.expected, '#ff5a50', [4, 4]]]) {
      g.strokeStyle = stroke;
      g.setLineDash(dash);
      g.lineWidth = 2;
      g.beginPath();
      values.forEach((v, i) => (i ? g.lineTo(x(i), y(v)) : g.moveTo(x(i), y(v))));
      g.stroke();
    }
    g.setLineDash([]);
    g.lineWidth = 1;
    g.fillStyle = '#e0e0f0';
    g.font = '11px sans-serif';
    g.fillText(energy.high.toPrecision(4), 2, 11);
    g.fillText(energy.low.toPrecision(4), 2, plot.height - 2);
  }

  // The gas law's diagram: the path of inside pressure against volume
  // (purple), the outside pressure at the body's height (cyan), the curve
  // p V = constant of the gas now (grey), and where the body is now.
  function drawGas(gas) {
    const plot = byId('plot-gas');
    const g = plot.getContext('2d');
    g.clearRect(0, 0, plot.width, plot.height);
    const x = (v) => ((v - gas.volumeLow) / (gas.volumeHigh - gas.volumeLow)) * plot.width;
    const y = (p) => plot.height - ((p - gas.pressureLow) / (gas.pressureHigh - gas.pressureLow)) * plot.height;
    const line = (xs, ys, stroke, width) => {
      g.strokeStyle = stroke;
      g.lineWidth = width;
      g.beginPath();
      xs.forEach((v, i) => (i ? g.lineTo(x(v), y(ys[i])) : g.moveTo(x(v), y(ys[i]))));
      g.stroke();
    };
    line(gas.curveVolume, gas.curveInside, '#9a9aa8', 1);
    line(gas.volume, gas.outside, '#4dd9d9', 1.5);
    line(gas.volume, gas.inside, '#c773f2', 2);
    if (gas.volume.length) {
      g.fillStyle = '#ffffff';
      g.beginPath();
      g.arc(x(gas.now.volume), y(gas.now.inside), 4, 0, 2 * Math.PI);
      g.fill();
    }
    g.lineWidth = 1;
    g.fillStyle = '#e0e0f0';
    g.font = '11px sans-serif';
    g.fillText(`p ${gas.pressureLow.toPrecision(3)} .. ${gas.pressureHigh.toPrecision(3)}`, 2, 11);
    g.fillText(`V ${gas.volumeLow.toPrecision(3)} .. ${gas.volumeHigh.toPrecision(3)}`, 2, plot.height - 2);
  }

  const escape = (text) => String(text).replace(/[<&]/g, '');
  function showInstruments() {
    const m = JSON.parse(api.instruments());
    drawLedger(m.energy);
    byId('ledger').innerHTML = m.ledger.map((row) =>
      `<dt style="color:${row.colour}">${escape(row.name)}</dt><dd>${row.value.toPrecision(4)}</dd>`).join('');
    drawGas(m.gas);
    byId('gas-said').textContent = `body ${m.gas.body + 1}: V ${m.gas.now.volume.toPrecision(4)}, ` +
      `p inside ${m.gas.now.inside.toPrecision(4)}, outside ${m.gas.now.outside.toPrecision(4)}, ` +
      `pV ${m.gas.now.amount.toPrecision(4)}`;
    byId('colouring').value = m.colouring;
    // The colouring's legend, while the skin is coloured.
    byId('skin-legend').hidden = m.skin === null;
    if (m.skin !== null) {
      byId('skin-unit').textContent = m.skin.unit;
      byId('skin-bar').style.background = `linear-gradient(to right, ${m.skin.stops.join(', ')})`;
      byId('skin-low').textContent = m.skin.low.toPrecision(3);
      byId('skin-middle').textContent = ((m.skin.low + m.skin.high) / 2).toPrecision(3);
      byId('skin-high').textContent = m.skin.high.toPrecision(3);
    }
    byId('forces-said').textContent = m.picked < 0 ? 'Ctrl+click a node to see the forces on it.'
      : `Forces on node ${m.picked}, drawn as arrows from it:`;
    byId('forces').innerHTML = m.forces.map((f) =>
      `<dt style="color:${f.colour}">${escape(f.name)}</dt><dd>${f.size.toPrecision(4)}</dd>`).join('');
    byId('pick-none').hidden = m.picked < 0;
  }
  byId('colouring').addEventListener('change', () => {
    for (let k = 0; k < 3 && JSON.parse(api.instruments()).colouring !== byId('colouring').value; k++) {
      api.nextColouring();
    }
  });
  byId('pick-none').addEventListener('click', () => api.pick(-1));

  // Each body's volume in its colour, each on its own scale.
  function drawBodyPlots(id, bodies) {
    const plot = byId(id);
    const g = plot.getContext('2d');
    g.clearRect(0, 0, plot.width, plot.height);
    const n = api.plotLength();
    if (n < 2) return;
    bodies.forEach((body, b) => {
      const values = Array.from(Module.HEAPF32.subarray(api.bodyPlot(b) / 4, api.bodyPlot(b) / 4 + n));
      const finite = values.filter(Number.isFinite);
      if (!finite.length) return;
      const low = Math.min(...finite), high = Math.max(...finite), range = high - low || 1;
      g.strokeStyle = body.colour;
      g.beginPath();
      values.forEach((v, i) => {
        const x = (i / (n - 1)) * plot.width, y = plot.height - 4 - ((v - low) / range) * (plot.height - 8);
        if (i === 0) g.moveTo(x, y); else g.lineTo(x, y);
      });
      g.stroke();
    });
  }

  // While a record plays, the message says how far it is.
  let wasPlaying = false;
  function showReplay() {
    const r = JSON.parse(api.replay());
    if (r.active) showMessage(`${r.name}: playing the record, step ${r.done}` + (r.end >= 0 ? ` of ${r.end}` : ''), false);
    else if (wasPlaying) {
      showMessage(r.finished ? `${r.name}: played to its end, step ${r.end} (paused there)`
        : `${r.name}: the record stopped; the world is yours`, false);
    }
    wasPlaying = r.active;
  }

  let tick = 0;
  function updatePanel() {
    if (tick++ % 6 === 0) {
      showReplay();
      const s = state();
      showReadout(s);
      showTime(time());
      if (s.bodies.length > 1) drawBodyPlots('plot-volume', s.bodies);
      else drawPlot('plot-volume', 0, '#6fa8ff');
      drawPlot('plot-energy', 1, '#ffb45c');
      showInstruments();
    }
    requestAnimationFrame(updatePanel);
  }
  refreshControls();
  requestAnimationFrame(updatePanel);

  async function sha256(text) {
    const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
    return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
  }

  Object.assign(window.wobble, {
    state,
    key: (k) => api.key(String(k).charCodeAt(0)),
    setPaused: (paused) => api.setPaused(paused ? 1 : 0),
    step: () => api.step(),
    reset: () => api.reset(),
    dropBall: () => api.dropBall(),
    loadMesh: (name, text) => loadBytes(name, new TextEncoder().encode(text)),
    gallery: () => JSON.parse(api.gallery()),
    openScene: (name) => {
      byId('scene').value = name;
      return openScene(name, name, '/scenes');
    },
    chooseShape: (value) => {
      byId('shape').value = value;
      chooseShape();
    },
    nodeOnCanvas: (node) => JSON.parse(api.nodeOnCanvas(node)),
    // Canvas pixels of a model point [x, y, z].
    toCanvas: (p) => JSON.parse(api.toCanvas(p[0], p[1], p[2])),
    settings: () => JSON.parse(api.settings()),
    setSetting: (name, value) => api.setSetting(name, value),
    time,
    goTo: (step) => api.goTo(step),
    stepBack: () => api.stepBack(),
    startCompare: () => api.startCompare(),
    endCompare: (keepCopy) => api.endCompare(keepCopy ? 1 : 0),
    // The state as `wobble run --state` writes it: the run's, or the copy's.
    stateText: (copy) => api.stateText(copy ? 1 : 0),
    tables: () => JSON.parse(api.tables()),
    material: () => JSON.parse(api.material()),
    meshText: () => api.meshText(),
    // `wobble run` in the page: the final state's text and its SHA-256.
    scriptedRun: async (variant, meshText, steps, eventsText) => {
      const text = api.scriptedRun(variant, meshText, steps, eventsText);
      return { text, sha256: await sha256(text) };
    },
    // The instruments as the panel shows them, and picking a node (-1: none).
    instruments: () => JSON.parse(api.instruments()),
    pick: (node) => api.pick(node),
    // Keeping: a record started and stopped as the button does (stop gives
    // its folder, file names, steps and the state it ended at), the record
    // played, and the pictures saved as their buttons do.
    startRecording,
    stopRecording,
    recording: () => api.recording() === 1,
    replay: () => JSON.parse(api.replay()),
    savePng,
    saveGif,
    // The last model imported: its name, whether it became a body, the
    // import's report, its one-line problem, the mesh text it made.
    lastImport: () => lastImport,
    ready: true,
  });
}
})();
