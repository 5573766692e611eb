// The update plugin's part of the page's global API object.
(function () {
  'use strict';
  const api = window.__TRELLIS__;
  if (!api) return;

  class Update {
    constructor(meta) {
      this.version = meta.version;
      this.currentVersion = meta.currentVersion;
      this.date = meta.date;
      this.body = meta.body;
    }
    downloadAndInstall() {
      return api.core.invoke('plugin:updater|download_and_install', { version: this.version });
    }
  }

  api.updater = Object.freeze({
    check: function () {
      return api.core.invoke('plugin:updater|check').then(function (meta) { return meta ? new Update(meta) : null; });
    },
  });
})();
