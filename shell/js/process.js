// The process plugin's part of the page's global API object.
(function () {
  'use strict';
  const api = window.__TRELLIS__;
  if (!api) return;
  api.process = Object.freeze({
    relaunch: function () { return api.core.invoke('plugin:process|restart'); },
    exit: function (code) { return api.core.invoke('plugin:process|exit', { code: code === undefined ? 0 : code }); },
  });
})();
