// The bridge object the shell injects into its own page at document start. Its presence is how the
// page knows it runs in the desktop application. When our extension in the web process is loaded,
// calls and deliveries go through it (`__TRELLUNE_NATIVE__`, taken here and removed from the page's
// reach); otherwise calls are ipc:// requests and deliveries evaluated scripts. `testAnthropicBase`
// is null except in an automated test that sends the page's Anthropic wire to a stand-in of its own.
#pragma once

namespace trellune {

inline constexpr const char* kBridgeScript = R"JS((() => {
  if (window.__TRELLUNE_IPC__) return;
  const native = window.__TRELLUNE_NATIVE__;
  if (native) delete window.__TRELLUNE_NATIVE__;
  const listeners = new Map();
  const channels = new Map();
  let nextChannel = 1;
  const readAnswer = async (r) => {
    const type = r.headers.get('Content-Type') || '';
    const value = type.startsWith('application/json') ? await r.json() : await r.arrayBuffer();
    if (!r.ok) throw value;
    return value;
  };
  const bridge = {
    label: '@LABEL@',
    testAnthropicBase: @TEST_ANTHROPIC_BASE@,
    invoke(command, body, headers, into) {
      if (native) {
        return new Promise((resolve, reject) => {
          native.call(command, headers || {}, body, (ok, value, asIs) => {
            let v = value;
            if (!asIs) {
              try { v = JSON.parse(value); } catch (e) { reject(String(value)); return; }
            }
            if (ok) resolve(v); else reject(v);
          }, into);
        });
      }
      return fetch('ipc://localhost/' + encodeURIComponent(command), {
        method: 'POST', body, headers: headers || {}, cache: 'no-store',
      }).then(readAnswer);
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) { set = new Set(); listeners.set(event, set); }
      set.add(handler);
      return () => { set.delete(handler); };
    },
    channel(handler) { const id = nextChannel++; channels.set(id, handler); return id; },
    closeChannel(id) { channels.delete(id); },
    __emit(event, payload) {
      const set = listeners.get(event);
      if (!set) return;
      for (const h of [...set]) { try { h(payload); } catch (e) { console.error(e); } }
    },
    __deliver(id, message) { const h = channels.get(id); if (h) h(message); },
  };
  Object.defineProperty(window, '__TRELLUNE_IPC__', { value: Object.freeze(bridge), configurable: false, writable: false });
  if (native) {
    native.receive((kind, target, value) => {
      if (kind === 1) { bridge.__emit(target, value); return; }
      for (const m of value) bridge.__deliver(target, m);
    });
  }
})();)JS";

}  // namespace trellune
