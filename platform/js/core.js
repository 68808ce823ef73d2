// The window shell's page API: window.__KORVO__.
//
// Runs at the start of every top-level page of a window, before the page's
// own scripts. A command goes to the window shell through the channel the
// shell puts in every frame (window.__KORVO_IPC__); the shell itself decides
// who calls, from the frame and its document, and answers through `done`.
// What the page API relies on is taken here, before any of the page's own
// code runs, so that a page cannot change it by replacing built-ins.
(function () {
  'use strict';
  const internals = window.__KORVO_INTERNALS__;
  const channel = window.__KORVO_IPC__;
  if (window.__KORVO__ || !internals) return;
  const metadata = internals.metadata || {};
  const currentLabel = (metadata.currentWindow && metadata.currentWindow.label) || 'main';
  const PromiseOf = Promise;
  const stringify = JSON.stringify;
  const isView = ArrayBuffer.isView;
  const ArrayBufferOf = ArrayBuffer;
  const toText = String;
  const invokeChannel = channel && channel.invoke;
  const listenChannel = channel && channel.listen;

  function isBytes(value) {
    return value instanceof ArrayBufferOf || isView(value);
  }

  // Calls a command; resolves with its answer, rejects with the shell's
  // rejection value (a JSON value, usually a text).
  function invoke(cmd, args) {
    return new PromiseOf((resolve, reject) => {
      if (!invokeChannel) {
        reject('the window shell is not reachable from this page');
        return;
      }
      const body = isBytes(args) ? args : stringify(args === undefined ? {} : args);
      invokeChannel(toText(cmd), body, (resolved, value) => (resolved ? resolve(value) : reject(value)));
    });
  }

  // ---------------------------------------------------------------- events

  // Listener number -> {event, handler}. The shell delivers an event only to
  // listeners it admitted for this document, by their numbers.
  const listeners = Object.create(null);
  let nextListenerId = 1;

  function eventTarget(target) {
    if (target === undefined || target === null) return { kind: 'Any' };
    if (typeof target === 'string') return { kind: 'AnyLabel', label: target };
    return target;
  }

  function deliver(event, id, payload) {
    const entry = listeners[id];
    if (!entry || entry.event !== event) return;
    try {
      entry.handler({ event, id, payload });
    } catch (error) {
      console.error(error);
    }
  }
  if (listenChannel) listenChannel(deliver);

  // The handler is in place before the shell confirms, so an event that
  // arrives meanwhile is not lost; a refused registration takes it out.
  async function listen(event, handler, options) {
    if (typeof handler !== 'function') throw 'the handler of ' + event + ' is not a function';
    const id = nextListenerId++;
    listeners[id] = { event, handler };
    try {
      await invoke('plugin:event|listen', {
        event,
        target: eventTarget(options && options.target),
        handler: id,
      });
    } catch (error) {
      delete listeners[id];
      throw error;
    }
    return () => unlisten(event, id);
  }

  async function once(event, handler, options) {
    let stop = null;
    stop = await listen(event, (message) => {
      if (stop) stop();
      handler(message);
    }, options);
    return stop;
  }

  function unlisten(event, id) {
    const entry = listeners[id];
    if (!entry || entry.event !== event) return new PromiseOf((resolve) => resolve());
    delete listeners[id];
    return invoke('plugin:event|unlisten', { event, eventId: id });
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event, payload });
  }

  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', { target: eventTarget(target), event, payload });
  }

  // ---------------------------------------------------------------- sections

  // One function per command of a group; each takes the command's arguments
  // as an object.
  function section(group, names) {
    const out = {};
    for (const name of names) out[name] = (args) => invoke('plugin:' + group + '|' + name, args || {});
    return out;
  }

  const app = section('app', [
    'version', 'name', 'korvo_version', 'identifier', 'bundle_type',
    'register_listener', 'remove_listener', 'supports_multiple_windows',
  ]);

  const windowCommands = [
    'activity_name', 'available_monitors', 'current_monitor', 'cursor_position', 'get_all_windows',
    'hide', 'inner_position', 'inner_size', 'internal_toggle_maximize', 'is_always_on_top',
    'is_closable', 'is_decorated', 'is_enabled', 'is_focused', 'is_fullscreen', 'is_maximizable',
    'is_maximized', 'is_minimizable', 'is_minimized', 'is_resizable', 'is_visible',
    'monitor_from_point', 'outer_position', 'outer_size', 'primary_monitor', 'scale_factor',
    'scene_identifier', 'set_focus', 'show', 'start_dragging', 'theme', 'title',
  ];
  const win = section('window', windowCommands);
  win.monitor_from_point = (x, y) =>
    typeof x === 'object' && x !== null
      ? invoke('plugin:window|monitor_from_point', x)
      : invoke('plugin:window|monitor_from_point', { x, y });
  // The window that holds this page, with the window commands aimed at it.
  win.current = () => windowHandle(currentLabel);
  win.get = (label) => windowHandle(label);

  function windowHandle(label) {
    const handle = { label };
    for (const name of windowCommands)
      handle[name] = (args) => invoke('plugin:window|' + name, Object.assign({}, args, { label }));
    handle.listen = (event, handler) => listen(event, handler, { target: { kind: 'Window', label } });
    handle.emit_to = (event, payload) => emitTo({ kind: 'Window', label }, event, payload);
    return Object.freeze(handle);
  }

  const webview = section('webview', [
    'get_all_webviews', 'webview_position', 'webview_size', 'internal_toggle_devtools',
  ]);

  const path = {
    basename: (p, ext) => invoke('plugin:path|basename', ext === undefined ? { path: p } : { path: p, ext }),
    dirname: (p) => invoke('plugin:path|dirname', { path: p }),
    extname: (p) => invoke('plugin:path|extname', { path: p }),
    is_absolute: (p) => invoke('plugin:path|is_absolute', { path: p }),
    join: (...paths) => invoke('plugin:path|join', { paths }),
    normalize: (p) => invoke('plugin:path|normalize', { path: p }),
    resolve: (...paths) => invoke('plugin:path|resolve', { paths }),
    resolve_directory: (directory, p) =>
      invoke('plugin:path|resolve_directory', p === undefined ? { directory } : { directory, path: p }),
    sep: '/',
    delimiter: ':',
  };

  const api = {
    core: Object.freeze({ invoke }),
    event: Object.freeze({ listen, once, unlisten, emit, emitTo, emit_to: emitTo }),
    app: Object.freeze(app),
    window: Object.freeze(win),
    webview: Object.freeze(webview),
    path: Object.freeze(path),
  };
  Object.defineProperty(window, '__KORVO__', { value: api, enumerable: true, writable: false, configurable: false });
  // The sections are fixed; the facility scripts add their own properties.
  for (const key of Object.keys(api)) Object.defineProperty(api, key, { writable: false, configurable: false });

  // ---------------------------------------------------------------- gestures

  // Elements marked data-korvo-drag-region move the window: a press starts
  // the window manager's move, a double press toggles maximised. Children of
  // the element count too when the attribute's value is "deep".
  function inDragRegion(target) {
    if (!(target instanceof Element)) return false;
    if (target.hasAttribute('data-korvo-drag-region')) return true;
    const region = target.closest('[data-korvo-drag-region]');
    return !!region && region.getAttribute('data-korvo-drag-region') === 'deep';
  }

  // The move is handed to the window manager when the pressed pointer first
  // moves, not at the press itself: a window manager told to move after the
  // button is already up (a quick click) takes the next click as the end of
  // the move, and a double click would never reach the page. Presses are
  // paired here too, by the desktop's usual double-click time and distance,
  // since after a move the engine starts counting clicks afresh.
  const doublePressMs = 400;
  const doublePressPx = 4;
  let lastPress = null;
  let armed = false;

  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !inDragRegion(event.target)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    const now = performance.now();
    const double = event.detail === 2 || (lastPress !== null && now - lastPress.time <= doublePressMs &&
      Math.abs(event.screenX - lastPress.x) <= doublePressPx &&
      Math.abs(event.screenY - lastPress.y) <= doublePressPx);
    lastPress = double ? null : { time: now, x: event.screenX, y: event.screenY };
    armed = !double;
    if (double) invoke('plugin:window|internal_toggle_maximize').catch((error) => console.error(error));
  }, true);

  document.addEventListener('mousemove', (event) => {
    if (!armed) return;
    armed = false;
    if ((event.buttons & 1) === 0) return;
    lastPress = null;
    invoke('plugin:window|start_dragging').catch((error) => console.error(error));
  }, true);

  document.addEventListener('mouseup', () => { armed = false; }, true);

  document.addEventListener('keydown', (event) => {
    if (event.ctrlKey && event.shiftKey && !event.altKey && !event.metaKey &&
        (event.code === 'KeyI' || event.key === 'I' || event.key === 'i')) {
      event.preventDefault();
      invoke('plugin:webview|internal_toggle_devtools').catch((error) => console.error(error));
    }
  }, true);
})();
