// The page's global API object: command calls, the current window, the application, and drag regions.
(function () {
  'use strict';
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.trellis;
  if (!channel || window.__TRELLIS__) return;

  function toBase64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  // Resolves with the command's JSON value; rejects with the command's error text itself.
  function invoke(cmd, args) {
    const message = { cmd: String(cmd) };
    if (args instanceof ArrayBuffer) {
      message.bytes = toBase64(new Uint8Array(args));
    } else if (ArrayBuffer.isView(args)) {
      message.bytes = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    } else {
      message.payload = args === undefined ? {} : args;
    }
    let text;
    try {
      text = JSON.stringify(message);
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return channel.postMessage(text).then(function (reply) {
      const answer = JSON.parse(reply);
      if ('err' in answer) throw answer.err;
      return answer.ok;
    });
  }

  class LogicalSize {
    constructor(width, height) {
      this.type = 'Logical';
      this.width = width;
      this.height = height;
    }
  }
  class PhysicalSize {
    constructor(width, height) {
      this.type = 'Physical';
      this.width = width;
      this.height = height;
    }
  }

  function windowCall(command, args) {
    return invoke('plugin:window|' + command, args);
  }

  const currentWindow = Object.freeze({
    hide: function () { return windowCall('hide'); },
    setTheme: function (theme) { return windowCall('set_theme', { theme: theme === undefined ? null : theme }); },
    scaleFactor: function () { return windowCall('scale_factor'); },
    innerSize: function () {
      return windowCall('inner_size').then(function (s) { return new PhysicalSize(s.width, s.height); });
    },
    outerSize: function () {
      return windowCall('outer_size').then(function (s) { return new PhysicalSize(s.width, s.height); });
    },
    isVisible: function () { return windowCall('is_visible'); },
    setSize: function (size) {
      return windowCall('set_size', { size: { type: size.type || 'Logical', width: size.width, height: size.height } });
    },
    setAlwaysOnTop: function (on) { return windowCall('set_always_on_top', { value: !!on }); },
    startDragging: function () { return windowCall('start_dragging'); },
    toggleMaximize: function () { return windowCall('internal_toggle_maximize'); },
  });

  // A left press directly on a marked element moves the window; a double click toggles maximise.
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute('data-trellis-drag-region')) return;
    e.preventDefault();
    if (e.detail === 2) {
      windowCall('internal_toggle_maximize').catch(function () {});
    } else if (e.detail === 1) {
      windowCall('start_dragging').catch(function () {});
    }
  });

  Object.defineProperty(window, '__TRELLIS__', {
    value: {
      core: Object.freeze({ invoke: invoke }),
      dpi: Object.freeze({ LogicalSize: LogicalSize, PhysicalSize: PhysicalSize }),
      window: Object.freeze({ getCurrentWindow: function () { return currentWindow; } }),
      app: Object.freeze({
        getVersion: function () { return invoke('plugin:app|version'); },
        getName: function () { return invoke('plugin:app|name'); },
        getIdentifier: function () { return invoke('plugin:app|identifier'); },
        getTrellisVersion: function () { return invoke('plugin:app|trellis_version'); },
      }),
    },
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();
