// Desktop bridge: runs before the page's own scripts in every page of a panel window. Four blocks, each
// in its own scope so that a failure in one leaves the others working. The platform domain below is
// filled in when the program is built.

// Speech: panel pages post their speech messages to the parent frame, which for a top-level window is
// the window itself; answer them with the shell's speech commands.
(function () {
  try {
    if (window.__VELTO_DESKTOP_BRIDGE_INSTALLED__) return;
    window.__VELTO_DESKTOP_BRIDGE_INSTALLED__ = true;
    window.__VELTO_DESKTOP__ = true;

    var domain = "@VELTO_PLATFORM_DOMAIN@";
    var probed = false;
    var available = false;

    function trusted(origin) {
      if (origin === window.location.origin) return true;
      var host;
      try {
        host = new URL(origin).hostname;
      } catch (e) {
        return false;
      }
      return (
        host === domain ||
        host.endsWith("." + domain) ||
        host === "localhost" ||
        host === "127.0.0.1"
      );
    }

    function invoke(cmd, args) {
      return window.__VL_SHELL__.invoke(cmd, args);
    }

    // Once per page; a request made while the probe runs sees the cached false.
    function probe() {
      if (probed) return Promise.resolve(available);
      probed = true;
      try {
        return Promise.resolve(invoke("tts_available", {})).then(
          function (answer) {
            available = Boolean(answer);
            return available;
          },
          function () {
            available = false;
            return false;
          }
        );
      } catch (e) {
        available = false;
        return Promise.resolve(false);
      }
    }

    function ignore() {}

    function speak(data) {
      var text = typeof data.text === "string" ? data.text.slice(0, 400).trim() : "";
      if (!text) return;
      var lang = typeof data.lang === "string" ? data.lang : "fa-IR";
      var rate = typeof data.rate === "number" && data.rate > 0 && data.rate <= 2 ? data.rate : 1.0;
      probe().then(function (ok) {
        if (!ok) return;
        try {
          Promise.resolve(invoke("tts_speak", { text: text, lang: lang, rate: rate })).catch(ignore);
        } catch (e) {}
      });
    }

    function pong(event) {
      probe().then(function (ok) {
        if (!ok) return;
        try {
          var to = event.source || window;
          to.postMessage({ type: "velto.tts.pong" }, event.origin === "null" ? "*" : event.origin);
        } catch (e) {}
      });
    }

    window.addEventListener("message", function (event) {
      try {
        var data = event.data;
        if (!data || typeof data !== "object" || typeof data.type !== "string") return;
        if (data.type.indexOf("velto.tts.") !== 0 || !trusted(event.origin)) return;
        if (data.type === "velto.tts.speak") {
          speak(data);
        } else if (data.type === "velto.tts.stop") {
          if (available) Promise.resolve(invoke("tts_stop", {})).catch(ignore);
        } else if (data.type === "velto.tts.ping") {
          pong(event);
        }
      } catch (e) {}
    });
  } catch (e) {}
})();

// Launcher guard: a panel window whose page is sent to the platform launcher's entry page goes back to
// its own panel, a few times at most so that a launcher that keeps sending it away cannot loop it.
(function () {
  try {
    if (window.__VL_SCOPE_GUARD__) return;
    window.__VL_SCOPE_GUARD__ = true;

    var signinParams = ["auth", "next", "redirect", "share", "velto_sso", "signin", "login", "ticket"];
    var entryPaths = ["", "/", "/index.html", "/index.htm", "/home"];

    function sameOrigin(a, b) {
      return a.protocol === b.protocol && a.host === b.host;
    }

    // The address to go back to, or "" to leave the page alone.
    function scopeTarget(start, here, referrer) {
      var s, h;
      try {
        s = new URL(start);
        h = new URL(here);
      } catch (e) {
        return "";
      }
      if (!sameOrigin(s, h)) return "";
      var own = /^\/app\/([^\/]+)/.exec(s.pathname);
      if (!own) return "";
      var panel = "/app/" + own[1];
      // The maker's browser panel may show any page.
      if (panel === "/app/browser") return "";
      if (h.pathname === panel || h.pathname.indexOf(panel + "/") === 0) return "";
      for (var i = 0; i < signinParams.length; i++) {
        if (h.searchParams.has(signinParams[i])) return "";
      }
      if (entryPaths.indexOf(h.pathname) >= 0) return start;
      if (referrer) {
        var r;
        try {
          r = new URL(referrer);
        } catch (e) {
          return "";
        }
        if (sameOrigin(r, s) && entryPaths.indexOf(r.pathname) >= 0) return start;
      }
      return "";
    }
    window.__vlScopeTarget = scopeTarget;

    if (window.top !== window) return;
    var start = window.__VL_PANEL_URL;
    if (typeof start !== "string" || !start) return;
    var referrer = "";
    try {
      referrer = String(document.referrer || "");
    } catch (e) {}
    var target = scopeTarget(start, window.location.href, referrer);
    if (!target) return;

    var key = "velto.scope.bounce";
    var stored = true;
    var count = 0;
    try {
      var record = JSON.parse(window.sessionStorage.getItem(key));
      var now = Date.now();
      if (record && typeof record.t === "number" && typeof record.n === "number" && now - record.t < 15000) {
        count = Math.floor(record.n);
      }
      if (count >= 3) return;
      window.sessionStorage.setItem(key, JSON.stringify({ n: count + 1, t: now }));
    } catch (e) {
      stored = false;
    }
    if (stored) {
      window.location.replace(target);
      return;
    }

    // No usable storage: the count travels in the address.
    var carried = /[?&]vlb=(\d+)/.exec(window.location.href);
    count = carried ? parseInt(carried[1], 10) : 0;
    if (count >= 2) return;
    var next = new URL(target);
    next.searchParams.set("vlb", String(count + 1));
    window.location.replace(next.href);
  } catch (e) {}
})();

// Store installs: on the store's desktop page, download what the page asks for and hand it to the shell
// in slices, answering with the state of each install.
(function () {
  try {
    var path = window.location.pathname;
    if (path !== "/app/dravik-desktop" && path.indexOf("/app/dravik-desktop/") !== 0) return;
    if (!window.__VL_SHELL__ && !window.__VL_IPC__) return;

    var domain = "@VELTO_PLATFORM_DOMAIN@";
    var flushBytes = 2097152;
    var sliceBytes = 32768;
    var sizeTolerance = 4096;
    var jobs = new Map();
    var veltoAddress = new RegExp("^https://([a-z0-9-]+\\.)*" + domain.replace(/[.]/g, "\\.") + "/", "i");

    function call(cmd, args) {
      args = args || {};
      try {
        var shell = window.__VL_SHELL__;
        var ipc = window.__VL_IPC__;
        if (shell && typeof shell.invoke === "function") return Promise.resolve(shell.invoke(cmd, args));
        if (ipc && typeof ipc.invoke === "function") return Promise.resolve(ipc.invoke(cmd, args));
      } catch (e) {
        return Promise.reject(e);
      }
      return Promise.reject(new Error("no shell"));
    }

    function reply(message) {
      message.veltoDravikReply = 1;
      try {
        window.postMessage(message, window.location.origin);
      } catch (e) {}
    }

    function reason(error) {
      return (error && error.message) || String(error);
    }

    // Built from slices, because a spread of megabytes overflows the argument stack; encoded once, because
    // 32 KiB is not a multiple of three and slices encoded on their own would carry padding inside.
    function base64(bytes) {
      var binary = "";
      for (var i = 0; i < bytes.length; i += sliceBytes) {
        binary += String.fromCharCode.apply(null, bytes.subarray(i, i + sliceBytes));
      }
      return btoa(binary);
    }

    function flush(buffer) {
      if (!buffer.chunks.length) return Promise.resolve();
      var joined = new Uint8Array(buffer.bytes);
      var at = 0;
      buffer.chunks.forEach(function (chunk) {
        joined.set(chunk, at);
        at += chunk.byteLength;
      });
      buffer.chunks = [];
      buffer.bytes = 0;
      return call("velto_dravik_chunk", { data: base64(joined) });
    }

    function forget(key, job) {
      if (jobs.get(key) === job) jobs.delete(key);
    }

    async function install(request) {
      var key = request.key;
      var url = request.url;
      try {
        url = new URL(request.url, window.location.href).href;
      } catch (e) {}
      if (!veltoAddress.test(String(url))) {
        reply({ op: "state", key: key, state: "failed", reason: "not a Velto address" });
        return;
      }
      var abort = typeof AbortController === "function" ? new AbortController() : null;
      var job = { cancelled: false, abort: abort };
      jobs.set(key, job);
      var size = Number(request.size) || 0;
      try {
        var segment = String(url).split("?")[0];
        segment = segment.slice(segment.lastIndexOf("/") + 1) || key + ".exe";
        var filename;
        try {
          filename = decodeURIComponent(segment);
        } catch (e) {
          // Nothing has started on the shell's side yet; the page must still learn that it ended.
          forget(key, job);
          reply({ op: "state", key: key, state: "failed", reason: "bad file name" });
          return;
        }

        reply({ op: "state", key: key, state: "downloading" });
        var response = await fetch(url, {
          credentials: "include",
          signal: job.abort ? job.abort.signal : undefined,
        });
        if (!response.ok || !response.body) throw new Error("download " + response.status);
        var total = Number(response.headers.get("Content-Length")) || size || 0;
        await call("velto_dravik_begin", { filename: filename, total: total || null });

        var reader = response.body.getReader();
        var buffer = { chunks: [], bytes: 0 };
        var received = 0;
        var lastTime = Date.now();
        var lastReceived = 0;
        for (;;) {
          var read = await reader.read();
          if (job.cancelled) throw new Error("cancelled");
          if (read.done) break;
          buffer.chunks.push(read.value);
          buffer.bytes += read.value.byteLength;
          received += read.value.byteLength;
          var now = Date.now();
          if (now - lastTime >= 500) {
            var rate = ((received - lastReceived) * 1000) / (now - lastTime);
            reply({ op: "progress", key: key, received: received, total: total, rate: rate });
            lastTime = now;
            lastReceived = received;
          }
          if (buffer.bytes >= flushBytes) await flush(buffer);
        }
        await flush(buffer);

        reply({ op: "progress", key: key, received: received, total: total || received, rate: 0 });
        reply({ op: "state", key: key, state: "verifying" });
        if (size && Math.abs(received - size) > sizeTolerance) {
          throw new Error("size differs from the catalogue");
        }
        reply({ op: "state", key: key, state: "installing" });
        var answer = await call("velto_dravik_install", { kind: request.kind != null ? request.kind : null });
        forget(key, job);
        if (answer && answer.exit === 0) {
          reply({ op: "state", key: key, state: "installed", path: answer.path || "" });
        } else {
          var exit = answer && answer.exit !== undefined ? answer.exit : "?";
          reply({ op: "state", key: key, state: "failed", reason: "installer exit " + exit });
        }
      } catch (error) {
        forget(key, job);
        await call("velto_dravik_cancel", {}).catch(function () {});
        reply({
          op: "state",
          key: key,
          state: job.cancelled ? "cancelled" : "failed",
          reason: reason(error),
        });
      }
    }

    function cancel(key) {
      var job = jobs.get(key);
      if (!job) return;
      job.cancelled = true;
      try {
        if (job.abort) job.abort.abort();
      } catch (e) {}
    }

    window.addEventListener("message", function (event) {
      try {
        var data = event.data;
        if (event.source !== window || !data || data.veltoDravik !== 1) return;
        if (data.op === "hello") {
          reply({ op: "hello", ok: true });
        } else if (data.op === "installed") {
          call("velto_dravik_installed", {}).then(
            function (apps) {
              reply({ op: "installed", id: data.id, apps: apps || [] });
            },
            function () {
              reply({ op: "installed", id: data.id, apps: [] });
            }
          );
        } else if (data.op === "launch") {
          call("velto_dravik_launch", { path: data.path }).then(
            function () {
              reply({ op: "launched", id: data.id });
            },
            function (error) {
              reply({ op: "launched", id: data.id, error: String(error) });
            }
          );
        } else if (data.op === "cancel") {
          cancel(data.key);
        } else if (data.op === "install") {
          install(data);
        }
      } catch (e) {}
    });

    reply({ op: "hello", ok: true });
  } catch (e) {}
})();

// Ready signal: report the page ready once it has loaded and painted. Pages other than the main
// window's own are refused by the command, silently here.
(function () {
  try {
    var ipc = window.__VL_IPC__;
    if (!ipc || typeof ipc.invoke !== "function" || window.top !== window) return;

    function report() {
      try {
        Promise.resolve(ipc.invoke("velto_app_ready")).catch(function () {});
      } catch (e) {}
    }

    function loaded() {
      try {
        // Such a page reports itself once its first real screen is up.
        if (document.querySelector('meta[name="velto-splash"][content="manual"]')) return;
        requestAnimationFrame(function () {
          setTimeout(report, 120);
        });
      } catch (e) {}
    }

    if (document.readyState === "complete") loaded();
    else window.addEventListener("load", loaded, { once: true });
  } catch (e) {}
})();
