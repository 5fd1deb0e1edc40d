// The desktop bridge script, as the program holds it, loaded into a small fake window.
"use strict";

const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const root = path.join(__dirname, "..", "..");
const constants = fs.readFileSync(path.join(root, "config", "panel.hpp"), "utf8");
const domain = /platform_domain = "([^"]+)"/.exec(constants)[1];
// The finished script of a build when one is named; else the source, filled in as the build does.
const script = process.env.VELTO_BRIDGE_JS
  ? fs.readFileSync(process.env.VELTO_BRIDGE_JS, "utf8")
  : fs
      .readFileSync(path.join(root, "web", "bridge.js"), "utf8")
      .replaceAll("@VELTO_PLATFORM_DOMAIN@", domain);
const PANEL = /compiled_panel_url =\s*"([^"]+)"/.exec(constants)[1];
const ORIGIN = new URL(PANEL).origin;
const STORE = ORIGIN + "/app/dravik-desktop";
const MiB = 1048576;

// What crosses into the page and back is copied, as postMessage and the command channel do; it also
// gives plain objects of this realm to compare.
const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
const settle = () => new Promise((resolve) => setImmediate(resolve));

function fakeStorage(mode = "working", items = new Map()) {
  return {
    items,
    getItem(key) {
      if (mode === "refused") throw new Error("SecurityError");
      return items.has(key) ? items.get(key) : null;
    },
    setItem(key, value) {
      if (mode !== "working") throw new Error("QuotaExceededError");
      items.set(key, String(value));
    },
  };
}

// Enough of a document to answer "tag[attr="value"]..." for the page's meta elements.
function fakeDocument({ readyState = "loading", referrer = "", metas = [] }) {
  return {
    readyState,
    referrer,
    querySelector(selector) {
      const parts = /^(\w+)((?:\[[\w-]+="[^"]*"\])*)$/.exec(selector);
      if (!parts) throw new Error("selector the fake cannot answer: " + selector);
      const attrs = [...parts[2].matchAll(/\[([\w-]+)="([^"]*)"\]/g)];
      const found = metas.find((el) => parts[1] === "meta" && attrs.every(([, k, v]) => el[k] === v));
      return found || null;
    },
  };
}

// Loads the bridge into a fresh window. `answer(cmd, args)` gives what a command call resolves with (a
// promise, or a value); calls through both page-side objects are recorded.
function loadBridge(opts = {}) {
  const href = opts.href ?? PANEL;
  const url = new URL(href);
  const page = { posted: [], calls: [], replaced: [], frames: [], timers: [], listeners: [] };
  const answer = opts.answer ?? (() => Promise.resolve(null));
  const api = (via) => ({
    invoke(cmd, args) {
      page.calls.push({ via, cmd, args: copy(args) });
      return answer(cmd, args);
    },
  });
  const win = {
    URL,
    btoa,
    console,
    fetch: opts.fetch ?? (() => Promise.reject(new TypeError("Failed to fetch"))),
    setTimeout: (fn, ms) => page.timers.push({ fn, ms }),
    requestAnimationFrame: (fn) => page.frames.push(fn),
    addEventListener: (type, fn, options) =>
      page.listeners.push({ type, fn, once: Boolean(options && options.once) }),
    postMessage: (data, targetOrigin) => page.posted.push({ data: copy(data), targetOrigin }),
    location: {
      href,
      origin: opts.origin ?? url.origin,
      pathname: url.pathname,
      replace: (to) => page.replaced.push(String(to)),
    },
    document: fakeDocument(opts),
    sessionStorage: opts.storage ?? fakeStorage(),
  };
  if (opts.abortController !== false) win.AbortController = AbortController;
  if (opts.clock) {
    win.Date = class extends Date {
      static now() {
        return opts.clock.now;
      }
    };
  }
  win.window = win;
  win.self = win;
  if (opts.topThrows) {
    Object.defineProperty(win, "top", {
      get() {
        throw new Error("blocked");
      },
    });
  } else {
    win.top = opts.framed ? {} : win;
  }
  if (opts.shell !== false) win.__VL_SHELL__ = opts.shell ?? api("shell");
  if (opts.ipc !== false) win.__VL_IPC__ = opts.ipc ?? api("ipc");
  if (opts.panelUrl !== undefined) win.__VL_PANEL_URL = opts.panelUrl;
  else if (!("panelUrl" in opts)) win.__VL_PANEL_URL = PANEL;
  Object.assign(win, opts.globals ?? {});
  vm.createContext(win);
  vm.runInContext(script, win);

  // Inside the context the window is the context's global, not the object it was made from.
  page.win = vm.runInContext("this", win);
  page.run = () => vm.runInContext(script, win);
  page.fire = (type, event) => {
    for (const l of page.listeners.filter((l) => l.type === type)) {
      if (l.once) page.listeners.splice(page.listeners.indexOf(l), 1);
      l.fn(event);
    }
  };
  page.message = (data, { origin = win.location.origin, source = page.win } = {}) =>
    page.fire("message", { data, origin, source });
  page.commands = (name) => page.calls.filter((c) => c.cmd === name);
  return page;
}

// `available`: what tts_available answers, or a function giving the promise it answers with (made only
// when called, so that a rejected one is never left unhandled).
const speechAnswer = (available) => (cmd) => {
  if (cmd !== "tts_available") return Promise.resolve(null);
  return typeof available === "function" ? available() : Promise.resolve(available);
};

describe("speech bridge", () => {
  it("marks the page once: a second run adds no second listener", async () => {
    const page = loadBridge({ answer: speechAnswer(true) });
    assert.equal(page.win.__VELTO_DESKTOP__, true);
    assert.equal(page.win.__VELTO_DESKTOP_BRIDGE_INSTALLED__, true);
    page.run();
    const source = { got: [], postMessage: (data, to) => source.got.push({ data: copy(data), to }) };
    page.message({ type: "velto.tts.ping" }, { source, origin: ORIGIN });
    await settle();
    assert.deepEqual(source.got, [{ data: { type: "velto.tts.pong" }, to: ORIGIN }]);
  });

  it("speaks for its own origin, the platform's hosts and the local machine only", async () => {
    const cases = [
      [ORIGIN, true],
      [`https://${domain}`, true],
      [`http://x.${domain}:8080`, true],
      [`wss://deep.sub.${domain}`, true],
      ["http://localhost:5173", true],
      ["https://127.0.0.1", true],
      ["https://evil.test", false],
      [`https://${domain}.evil.test`, false],
      [`https://evil${domain}`, false],
      ["https://localhost.evil.test", false],
      ["http://[::1]:3000", false],
      ["null", false],
      ["", false],
      ["not an origin", false],
    ];
    for (const [origin, spoken] of cases) {
      const page = loadBridge({ answer: speechAnswer(true) });
      page.message({ type: "velto.tts.speak", text: "سلام" }, { origin });
      await settle();
      assert.equal(page.commands("tts_speak").length, spoken ? 1 : 0, origin);
    }
  });

  it("cuts the text to 400 code units, then trims it, and fills in lang and rate", async () => {
    const spoken = (text, lang = "fa-IR", rate = 1) => ({ text, lang, rate });
    const cases = [
      [{ text: " " + "a".repeat(499) }, spoken("a".repeat(399))],
      [{ text: "a".repeat(398) + "  bbbb" }, spoken("a".repeat(398))],
      [{ text: "😀".repeat(250) }, spoken("😀".repeat(200))],
      [{ text: "  hi \n", lang: "en-US", rate: 2 }, spoken("hi", "en-US", 2)],
      [{ text: "hi", lang: "" }, spoken("hi", "")],
      [{ text: "hi", lang: 5 }, spoken("hi")],
      [{ text: "hi", rate: 0.5 }, spoken("hi", "fa-IR", 0.5)],
      [{ text: "hi", rate: 0 }, spoken("hi")],
      [{ text: "hi", rate: -1 }, spoken("hi")],
      [{ text: "hi", rate: 2.5 }, spoken("hi")],
      [{ text: "hi", rate: "1.5" }, spoken("hi")],
      [{ text: " \n\t " }, null],
      [{ text: " ".repeat(400) + "x" }, null],
      [{ text: 5 }, null],
      [{}, null],
    ];
    for (const [fields, expected] of cases) {
      const page = loadBridge({ answer: speechAnswer(true) });
      page.message({ type: "velto.tts.speak", ...fields });
      await settle();
      const label = JSON.stringify(fields).slice(0, 60);
      if (expected === null) {
        assert.deepEqual(page.calls, [], label); // not even a probe
      } else {
        const spokenCall = { via: "shell", cmd: "tts_speak", args: expected };
        assert.deepEqual(page.commands("tts_speak"), [spokenCall], label);
      }
    }
  });

  it("probes once per page, through the global call function", async () => {
    const page = loadBridge({ answer: speechAnswer(true) });
    page.message({ type: "velto.tts.speak", text: "a" });
    await settle();
    page.message({ type: "velto.tts.speak", text: "b" });
    page.message({ type: "velto.tts.ping" });
    await settle();
    assert.deepEqual(
      page.calls.map((c) => [c.via, c.cmd]),
      [
        ["shell", "tts_available"],
        ["shell", "tts_speak"],
        ["shell", "tts_speak"],
      ]
    );
    assert.deepEqual(page.commands("tts_available")[0].args, {});
  });

  it("without speech output speaks nothing and answers no ping", async () => {
    const cases = {
      "probe says false": { answer: speechAnswer(false) },
      "probe rejected": { answer: speechAnswer(() => Promise.reject("command tts_available not allowed")) },
      "probe throws": {
        answer: (cmd) => {
          if (cmd === "tts_available") throw new Error("gone");
          return Promise.resolve(null);
        },
      },
      "no global call function": { shell: false },
    };
    for (const [what, opts] of Object.entries(cases)) {
      const page = loadBridge(opts);
      const source = { got: [], postMessage: (data) => source.got.push(data) };
      page.message({ type: "velto.tts.speak", text: "a" });
      page.message({ type: "velto.tts.ping" }, { source, origin: ORIGIN });
      await settle();
      page.message({ type: "velto.tts.stop" });
      await settle();
      assert.deepEqual(page.commands("tts_speak"), [], what);
      assert.deepEqual(page.commands("tts_stop"), [], what);
      assert.deepEqual(source.got, [], what);
      assert.deepEqual(page.posted, [], what);
    }
  });

  it("a request made while the probe runs sees false", async () => {
    let finishProbe;
    const probe = new Promise((resolve) => (finishProbe = resolve));
    const page = loadBridge({ answer: speechAnswer(() => probe) });
    page.message({ type: "velto.tts.speak", text: "first" });
    page.message({ type: "velto.tts.speak", text: "second" });
    await settle();
    finishProbe(true);
    await settle();
    assert.deepEqual(
      page.commands("tts_speak").map((c) => c.args.text),
      ["first"]
    );
    assert.equal(page.commands("tts_available").length, 1);
  });

  it("stops only after a probe that found speech, and never probes for it", async () => {
    const fresh = loadBridge({ answer: speechAnswer(true) });
    fresh.message({ type: "velto.tts.stop" });
    await settle();
    assert.deepEqual(fresh.calls, []);

    fresh.message({ type: "velto.tts.ping" });
    await settle();
    fresh.message({ type: "velto.tts.stop" });
    await settle();
    assert.deepEqual(fresh.commands("tts_stop"), [{ via: "shell", cmd: "tts_stop", args: {} }]);
  });

  it("answers a ping with one pong, to the source and the sender's origin", async () => {
    const withSource = loadBridge({ answer: speechAnswer(true) });
    const source = { got: [], postMessage: (data, to) => source.got.push({ data: copy(data), to }) };
    withSource.message({ type: "velto.tts.ping" }, { source, origin: `https://x.${domain}` });
    await settle();
    assert.deepEqual(source.got, [{ data: { type: "velto.tts.pong" }, to: `https://x.${domain}` }]);

    const noSource = loadBridge({ answer: speechAnswer(true) });
    noSource.message({ type: "velto.tts.ping" }, { source: null });
    await settle();
    assert.deepEqual(noSource.posted, [{ data: { type: "velto.tts.pong" }, targetOrigin: ORIGIN }]);

    // A page whose own origin is opaque trusts the same and is answered to any origin.
    const opaque = loadBridge({ origin: "null", answer: speechAnswer(true) });
    opaque.message({ type: "velto.tts.ping" }, { source: null, origin: "null" });
    await settle();
    assert.deepEqual(opaque.posted, [{ data: { type: "velto.tts.pong" }, targetOrigin: "*" }]);

    const refusing = loadBridge({ answer: speechAnswer(true) });
    const broken = {
      postMessage() {
        throw new Error("detached");
      },
    };
    refusing.message({ type: "velto.tts.ping" }, { source: broken });
    await settle(); // a failing post is dropped, not thrown
  });

  it("ignores messages that are not its own", async () => {
    const page = loadBridge({ answer: speechAnswer(true) });
    for (const data of [
      { type: "velto.tts.unknown" },
      { type: "velto.ttsspeak", text: "a" },
      { type: "other.velto.tts.speak", text: "a" },
      { type: 5, text: "a" },
      "velto.tts.speak",
      null,
    ]) {
      page.message(data);
    }
    await settle();
    assert.deepEqual(page.calls, []);
  });
});

describe("launcher guard", () => {
  const scopeTarget = loadBridge({ href: "about:blank" }).win.__vlScopeTarget;
  const at = (path) => ORIGIN + path;

  it("scopeTarget decides from the start address, the page and its referrer alone", () => {
    const ownPanel = new URL(PANEL).pathname;
    const cases = [
      // The launcher's entry pages send the window back.
      [PANEL, at("/"), "", PANEL],
      [PANEL, ORIGIN, "", PANEL],
      [PANEL, at("/index.html"), "", PANEL],
      [PANEL, at("/index.htm"), "", PANEL],
      [PANEL, at("/home"), "", PANEL],
      [PANEL, at("/?lang=fa"), "", PANEL],
      [PANEL, at("/home/"), "", ""],
      [PANEL, at("/Home"), "", ""],
      [PANEL, ORIGIN + ":443/", "", PANEL],
      // Sign-in flows pass through the entry page and are left alone.
      ...["auth", "next", "redirect", "share", "velto_sso", "signin", "login", "ticket"].map((p) => [
        PANEL,
        at(`/?${p}`),
        "",
        "",
      ]),
      [PANEL, at("/?a=1&next=%2Fapp%2Fx"), "", ""],
      // Its own panel, and anything under it.
      [PANEL, at(ownPanel), "", ""],
      [PANEL, at(ownPanel + "/settings?x=1"), "", ""],
      [PANEL, at(ownPanel + "x"), "", ""],
      // Another panel, by where it was reached from.
      [PANEL, at("/app/other"), at("/"), PANEL],
      [PANEL, at(ownPanel + "x"), at("/home"), PANEL],
      [PANEL, at("/app/other"), at("/app/list"), ""],
      [PANEL, at("/app/other"), `https://b.${domain}/`, ""],
      [PANEL, at("/app/other"), "not a url", ""],
      // Other origins.
      [PANEL, `https://b.${domain}/`, "", ""],
      [PANEL, at("/").replace("https:", "http:"), "", ""],
      [PANEL, ORIGIN + ":8443/", "", ""],
      // Start addresses without a panel of their own, and the browser panel.
      [at("/app/browser?x=1"), at("/"), "", ""],
      [at("/app/browser/tab"), at("/"), "", ""],
      [at("/app/browser-2"), at("/"), "", at("/app/browser-2")],
      [at("/app/"), at("/"), "", ""],
      [at("/app"), at("/"), "", ""],
      [at("/other/x"), at("/"), "", ""],
      ["not a url", at("/"), "", ""],
      [PANEL, "not a url", "", ""],
    ];
    for (const [start, here, referrer, expected] of cases) {
      assert.equal(scopeTarget(start, here, referrer), expected, `${start} | ${here} | ${referrer}`);
    }
  });

  it("bounces an entry page back at most three times within 15 s of each other", () => {
    const storage = fakeStorage();
    const replaced = [];
    for (let i = 0; i < 4; i++) replaced.push(...loadBridge({ href: at("/"), storage }).replaced);
    assert.deepEqual(replaced, [PANEL, PANEL, PANEL]);
    assert.equal(JSON.parse(storage.items.get("velto.scope.bounce")).n, 3);

    const now = Date.now();
    const cases = [
      [{ n: 3, t: now - 14000 }, null],
      [{ n: 3, t: now - 15001 }, 1],
      [{ n: 2.7, t: now }, 3],
      [{ n: "3", t: now }, 1],
      [{ n: 3 }, 1],
    ];
    for (const [record, stored] of cases) {
      const items = new Map([["velto.scope.bounce", JSON.stringify(record)]]);
      const page = loadBridge({ href: at("/"), storage: fakeStorage("working", items) });
      const label = JSON.stringify(record);
      assert.deepEqual(page.replaced, stored === null ? [] : [PANEL], label);
      const after = JSON.parse(items.get("velto.scope.bounce"));
      assert.equal(after.n, stored === null ? 3 : stored, label);
      if (stored !== null) assert.ok(Math.abs(after.t - Date.now()) < 5000, label);
    }
  });

  it("without usable storage counts in the address, two bounces at most", () => {
    const withVlb = (n) => {
      const target = new URL(PANEL);
      target.searchParams.set("vlb", String(n));
      return target.href;
    };
    const notJson = new Map([["velto.scope.bounce", "{oops"]]);
    const cases = [
      ["refused", at("/"), fakeStorage("refused"), [withVlb(1)]],
      ["refused, once bounced", at("/?vlb=1"), fakeStorage("refused"), [withVlb(2)]],
      ["refused, twice bounced", at("/?x=1&vlb=2"), fakeStorage("refused"), []],
      ["full", at("/"), fakeStorage("full"), [withVlb(1)]],
      ["not JSON", at("/index.html?vlb=1"), fakeStorage("working", notJson), [withVlb(2)]],
    ];
    for (const [what, href, storage, expected] of cases) {
      assert.deepEqual(loadBridge({ href, storage }).replaced, expected, what);
    }
  });

  it("leaves the page alone when it cannot or need not act", () => {
    const cases = {
      "not the top frame": { framed: true },
      "no panel address": { panelUrl: undefined },
      "empty panel address": { panelUrl: "" },
      "panel address not a text": { panelUrl: 5 },
      "a page of its own panel": { href: PANEL },
    };
    for (const [what, opts] of Object.entries(cases)) {
      const page = loadBridge({ href: at("/"), ...opts });
      assert.deepEqual(page.replaced, [], what);
      assert.equal(typeof page.win.__vlScopeTarget, "function", what);
    }
    const guarded = loadBridge({ href: at("/"), globals: { __VL_SCOPE_GUARD__: true } });
    assert.deepEqual(guarded.replaced, []);
    assert.equal(guarded.win.__vlScopeTarget, undefined);
  });

  it("reads the referrer of a page reached from the launcher", () => {
    const page = loadBridge({ href: at("/app/other"), referrer: at("/") });
    assert.deepEqual(page.replaced, [PANEL]);
  });
});

// A download whose body arrives in the given chunks; the clock moves on by `step` ms at each read.
function download({ chunks = [], status = 200, length, clock, noBody = false, duringRead } = {}) {
  const fetched = [];
  const fetch = (url, init) => {
    fetched.push({ url, init });
    let next = 0;
    const reader = {
      read: async () => {
        if (clock) clock.now += clock.step;
        if (duringRead) duringRead(next);
        if (init.signal && init.signal.aborted) {
          throw new DOMException("The operation was aborted.", "AbortError");
        }
        if (next === chunks.length) return { done: true, value: undefined };
        return { done: false, value: chunks[next++] };
      },
    };
    const headers = {
      get: (name) =>
        name.toLowerCase() === "content-length" && length !== undefined ? String(length) : null,
    };
    return Promise.resolve({
      ok: status >= 200 && status < 300,
      status,
      headers,
      body: noBody ? null : { getReader: () => reader },
    });
  };
  return { fetch, fetched };
}

function bytes(count, seed) {
  const out = new Uint8Array(count);
  for (let i = 0; i < count; i++) out[i] = (i * 7 + seed) & 255;
  return out;
}

const joined = (parts) => Buffer.concat(parts.map((p) => Buffer.from(p)));

// The shell side of the store commands, each overridable.
function storeShell(overrides = {}) {
  const defaults = {
    velto_dravik_begin: () => "/tmp/velto-dravik/x",
    velto_dravik_chunk: () => 0,
    velto_dravik_cancel: () => null,
    velto_dravik_install: () => ({ exit: 0, path: "/home/u/Applications/x.AppImage" }),
    velto_dravik_installed: () => [],
    velto_dravik_launch: () => null,
  };
  return (cmd, args) => {
    try {
      return Promise.resolve((overrides[cmd] ?? defaults[cmd] ?? (() => null))(args));
    } catch (error) {
      return Promise.reject(error);
    }
  };
}

const rejects = (text) => () => {
  throw text;
};

function storePage(opts = {}) {
  const page = loadBridge({ href: STORE, answer: storeShell(opts.shell), ...opts.page });
  page.ask = (op, fields = {}) => page.message({ veltoDravik: 1, op, ...fields });
  page.replies = () => page.posted.map((p) => p.data).filter((d) => d.op !== "hello");
  page.states = () => page.replies().filter((d) => d.op === "state");
  return page;
}

async function install(fields, opts = {}) {
  const { chunks = [bytes(100, 1)], length, shell, page: pageOpts, status, noBody } = opts;
  const net = download({ chunks, length, status, noBody });
  const page = storePage({ shell, page: { fetch: net.fetch, ...pageOpts } });
  page.ask("install", { key: "k", url: `https://dl.${domain}/files/Game.AppImage`, ...fields });
  await settle();
  return { page, net };
}

describe("store install bridge", () => {
  it("says hello on the store's desktop page only, to its own window and origin", () => {
    const cases = [
      ["/app/dravik-desktop", true],
      ["/app/dravik-desktop/", true],
      ["/app/dravik-desktop/games?x=1", true],
      ["/app/dravik-desktopx", false],
      ["/app/system-monitor", false],
      ["/", false],
    ];
    for (const [path, greets] of cases) {
      const page = loadBridge({ href: ORIGIN + path });
      const hello = { data: { op: "hello", ok: true, veltoDravikReply: 1 }, targetOrigin: ORIGIN };
      assert.deepEqual(page.posted, greets ? [hello] : [], path);
    }
    assert.deepEqual(loadBridge({ href: STORE, shell: false, ipc: false }).posted, []);
  });

  it("answers only its own window's messages that carry veltoDravik 1", async () => {
    const page = storePage();
    page.ask("hello");
    page.message({ veltoDravik: 1, op: "hello" }, { source: {} });
    page.message({ veltoDravik: "1", op: "hello" });
    page.message({ veltoDravik: 1, op: "unknown" });
    page.message(null);
    await settle();
    assert.equal(page.posted.length, 2); // the unasked hello and the asked one
  });

  it("lists installed programs and launches them", async () => {
    const location = "/home/u/Applications/Game.AppImage";
    const apps = [{ key: "Game.AppImage", name: "Game", version: "1.2", location }];
    const page = storePage({
      shell: { velto_dravik_installed: () => apps, velto_dravik_launch: rejects("not installed") },
    });
    page.ask("installed", { id: 7 });
    page.ask("launch", { id: 8, path: location });
    await settle();
    assert.deepEqual(page.replies(), [
      { op: "installed", id: 7, apps, veltoDravikReply: 1 },
      { op: "launched", id: 8, error: "not installed", veltoDravikReply: 1 },
    ]);
    assert.deepEqual(page.commands("velto_dravik_launch")[0].args, { path: location });

    const failing = storePage({
      shell: { velto_dravik_installed: rejects("no home"), velto_dravik_launch: () => null },
    });
    failing.ask("installed", { id: 1 });
    failing.ask("launch", { id: 2, path: "/x" });
    await settle();
    assert.deepEqual(failing.replies(), [
      { op: "installed", id: 1, apps: [], veltoDravikReply: 1 },
      { op: "launched", id: 2, veltoDravikReply: 1 },
    ]);
  });

  it("downloads only from https addresses of the platform domain", async () => {
    const cases = [
      [`https://${domain}/x.AppImage`, true],
      [`https://dl.cdn.${domain}/a/b.deb`, true],
      [`HTTPS://DL.${domain.toUpperCase()}/x.deb`, true],
      [`https://${domain}:443/x.deb`, true],
      ["/files/x.deb", true],
      [`http://${domain}/x.deb`, false],
      ["https://evil.test/x.deb", false],
      [`https://${domain}.evil.test/x.deb`, false],
      [`https://evil${domain}/x.deb`, false],
      [`https://${domain}:8443/x.deb`, false],
      [`https://user@${domain}/x.deb`, false],
      [`https://a_b.${domain}/x.deb`, false],
      ["https://[::1]/x.deb", false],
    ];
    for (const [url, allowed] of cases) {
      const { page, net } = await install({ url });
      if (allowed) {
        assert.equal(net.fetched.length, 1, url);
        assert.equal(net.fetched[0].url, new URL(url, STORE).href, url);
      } else {
        assert.deepEqual(net.fetched, [], url);
        assert.deepEqual(
          page.replies(),
          [{ op: "state", key: "k", state: "failed", reason: "not a Velto address", veltoDravikReply: 1 }],
          url
        );
        assert.deepEqual(page.calls, [], url);
      }
    }
  });

  it("installs: states in order, progress every 500 ms, 2 MiB flushes in one base64 text each", async () => {
    const chunks = [1, 2, 3, 4, 5].map((seed) => bytes(MiB, seed)).concat([bytes(100, 6)]);
    const size = 5 * MiB + 100;
    const clock = { now: 1.7e12, step: 300 };
    const net = download({ chunks, length: size, clock });
    const page = storePage({ page: { fetch: net.fetch, clock } });
    page.ask("install", { key: "g1", url: `https://dl.${domain}/files/Velto%20Game.AppImage?v=2`, size });
    await settle();

    assert.equal(net.fetched[0].init.credentials, "include");
    assert.ok(net.fetched[0].init.signal, "the download can be aborted");
    const shellCalls = page.calls.map((c) => c.cmd);
    assert.deepEqual(shellCalls, [
      "velto_dravik_begin",
      "velto_dravik_chunk",
      "velto_dravik_chunk",
      "velto_dravik_chunk",
      "velto_dravik_install",
    ]);
    assert.deepEqual(page.calls[0].args, { filename: "Velto Game.AppImage", total: size });
    const sent = page.commands("velto_dravik_chunk").map((c) => c.args.data);
    assert.deepEqual(sent, [
      joined(chunks.slice(0, 2)).toString("base64"),
      joined(chunks.slice(2, 4)).toString("base64"),
      joined(chunks.slice(4)).toString("base64"),
    ]);
    assert.deepEqual(page.calls[4].args, { kind: null });

    const rate = (bytesSince) => (bytesSince * 1000) / 600;
    const key = "g1";
    const r = 1;
    assert.deepEqual(page.replies(), [
      { op: "state", key, state: "downloading", veltoDravikReply: r },
      { op: "progress", key, received: 2 * MiB, total: size, rate: rate(2 * MiB), veltoDravikReply: r },
      { op: "progress", key, received: 4 * MiB, total: size, rate: rate(2 * MiB), veltoDravikReply: r },
      { op: "progress", key, received: size, total: size, rate: rate(MiB + 100), veltoDravikReply: r },
      { op: "progress", key, received: size, total: size, rate: 0, veltoDravikReply: r },
      { op: "state", key, state: "verifying", veltoDravikReply: r },
      { op: "state", key, state: "installing", veltoDravikReply: r },
      { op: "state", key, state: "installed", path: "/home/u/Applications/x.AppImage", veltoDravikReply: r },
    ]);
  });

  it("flushes at exactly 2 MiB and sends nothing for an empty buffer", async () => {
    const cases = [
      ["exactly 2 MiB", [bytes(2 * MiB, 3)], 1],
      ["2 MiB in uneven reads", [bytes(MiB + 1, 1), bytes(MiB - 1, 2)], 1],
      ["empty body", [], 0],
      ["a small file", [bytes(10, 1), bytes(5, 2)], 1],
    ];
    for (const [what, chunks, flushes] of cases) {
      const { page } = await install({}, { chunks });
      const sent = page.commands("velto_dravik_chunk").map((c) => c.args.data);
      assert.equal(sent.length, flushes, what);
      if (flushes) assert.equal(sent.join(""), joined(chunks).toString("base64"), what);
      assert.equal(page.states().at(-1).state, "installed", what);
    }
  });

  it("takes the total from Content-Length, else the catalogue size, else 0", async () => {
    const chunks = [bytes(500, 1)];
    const cases = [
      ["Content-Length", { length: 500 }, { size: 900 }, 500, 500],
      ["catalogue size", {}, { size: 900 }, 900, 900],
      ["neither", {}, {}, null, 500],
    ];
    for (const [what, response, fields, begun, finalTotal] of cases) {
      const { page } = await install(fields, { chunks, ...response });
      assert.equal(page.commands("velto_dravik_begin")[0].args.total, begun, what);
      const progress = page.replies().filter((d) => d.op === "progress").at(-1);
      assert.deepEqual([progress.received, progress.total, progress.rate], [500, finalTotal, 0], what);
    }
  });

  it("tolerates 4096 bytes off the catalogue size, not 4097", async () => {
    const received = 10000;
    const chunks = [bytes(received, 1)];
    for (const [size, ok] of [
      [received + 4096, true],
      [received - 4096, true],
      [received + 4097, false],
      [received - 4097, false],
    ]) {
      const { page } = await install({ size }, { chunks });
      const last = page.states().at(-1);
      if (ok) {
        assert.equal(last.state, "installed", String(size));
      } else {
        const failed = ["failed", "size differs from the catalogue"];
        assert.deepEqual([last.state, last.reason], failed, String(size));
        assert.equal(page.commands("velto_dravik_install").length, 0);
        assert.deepEqual(page.commands("velto_dravik_cancel").map((c) => c.args), [{}]);
      }
    }
  });

  it("turns every failure on the way into a failed state and cancels on the shell side", async () => {
    const cases = [
      ["not found", { status: 404 }, "download 404", false],
      ["no body", { noBody: true }, "download 200", false],
      [
        "network",
        { page: { fetch: () => Promise.reject(new TypeError("Failed to fetch")) } },
        "Failed to fetch",
        false,
      ],
      // This build has no store commands yet: the page still hears that the install ended.
      [
        "begin not found",
        { shell: { velto_dravik_begin: rejects("command velto_dravik_begin not found") } },
        "command velto_dravik_begin not found",
        true,
      ],
      ["chunk refused", { shell: { velto_dravik_chunk: rejects("bad base64") } }, "bad base64", true],
      [
        "install refused",
        { shell: { velto_dravik_install: rejects("incomplete download") } },
        "incomplete download",
        true,
      ],
      [
        "cancel fails too",
        { shell: { velto_dravik_begin: rejects("x"), velto_dravik_cancel: rejects("y") } },
        "x",
        true,
      ],
      ["no call function", { page: { shell: {}, ipc: false } }, "no shell", true],
    ];
    for (const [what, opts, reason, begun] of cases) {
      const { page } = await install({}, opts);
      const states = page.states();
      const failed = { op: "state", key: "k", state: "failed", reason, veltoDravikReply: 1 };
      assert.deepEqual(states.at(-1), failed, what);
      assert.equal(states[0].state, "downloading", what);
      if (opts.page?.shell === undefined) {
        assert.deepEqual(page.commands("velto_dravik_cancel").map((c) => c.args), [{}], what);
      }
      const recorded = begun && opts.page === undefined;
      assert.equal(page.commands("velto_dravik_begin").length, recorded ? 1 : 0, what);
    }
  });

  it("ends by the installer's answer", async () => {
    const cases = [
      [{ exit: 0 }, { state: "installed", path: "" }],
      [{ exit: 0, path: "/a/b" }, { state: "installed", path: "/a/b" }],
      [{ exit: 3 }, { state: "failed", reason: "installer exit 3" }],
      [{ exit: -1 }, { state: "failed", reason: "installer exit -1" }],
      [null, { state: "failed", reason: "installer exit ?" }],
    ];
    for (const [answer, expected] of cases) {
      const { page } = await install({ kind: "appimage" }, { shell: { velto_dravik_install: () => answer } });
      assert.deepEqual(page.commands("velto_dravik_install")[0].args, { kind: "appimage" });
      assert.deepEqual(page.states().at(-1), { op: "state", key: "k", ...expected, veltoDravikReply: 1 });
      assert.equal(page.commands("velto_dravik_cancel").length, 0);
    }
  });

  it("names the file after the address, or the key, and answers a broken name with failed", async () => {
    const named = await install({ key: "k1", url: `https://${domain}/dl/` });
    assert.equal(named.page.commands("velto_dravik_begin")[0].args.filename, "k1.exe");
    const encoded = await install({ url: `https://${domain}/dl/%D9%88%D9%84%D8%AA%D9%88.deb?x=%zz` });
    assert.equal(encoded.page.commands("velto_dravik_begin")[0].args.filename, "ولتو.deb");

    const broken = await install({ url: `https://${domain}/dl/%E0%A4%A.deb` });
    assert.deepEqual(broken.page.replies(), [
      { op: "state", key: "k", state: "failed", reason: "bad file name", veltoDravikReply: 1 },
    ]);
    assert.deepEqual(broken.net.fetched, []);
    assert.deepEqual(broken.page.calls, []);
  });

  it("cancels a running install", async () => {
    for (const abortable of [true, false]) {
      let page;
      const net = download({
        chunks: [bytes(1000, 1), bytes(1000, 2), bytes(1000, 3)],
        duringRead: (n) => {
          if (n === 1) page.ask("cancel", { key: "k" });
        },
      });
      page = storePage({ page: { fetch: net.fetch, abortController: abortable } });
      page.ask("cancel", { key: "nobody" });
      page.ask("install", { key: "k", url: `https://${domain}/x.deb` });
      await settle();
      const last = page.states().at(-1);
      assert.equal(last.state, "cancelled", String(abortable));
      // Aborted, the read fails with the abort's own message; otherwise the check after the read speaks.
      assert.equal(last.reason, abortable ? "The operation was aborted." : "cancelled");
      if (abortable) assert.equal(net.fetched[0].init.signal.aborted, true);
      assert.deepEqual(page.commands("velto_dravik_cancel").map((c) => c.args), [{}]);
      assert.equal(page.commands("velto_dravik_install").length, 0);

      // The job is forgotten: a late cancel changes nothing.
      const before = page.posted.length;
      page.ask("cancel", { key: "k" });
      await settle();
      assert.equal(page.posted.length, before);
    }
  });

  it("uses the internal call function when the global one is missing", async () => {
    const { page } = await install({}, { page: { shell: false } });
    assert.ok(page.calls.length > 0);
    assert.ok(page.calls.every((c) => c.via === "ipc"));
    assert.equal(page.states().at(-1).state, "installed");
  });
});

describe("ready signal", () => {
  const runFrames = (page) => page.frames.splice(0).forEach((fn) => fn());
  const runTimers = (page) => page.timers.splice(0).forEach(({ fn }) => fn());

  it("reports ready after the load, a frame and 120 ms, through the internal call function", async () => {
    for (const readyState of ["complete", "loading", "interactive"]) {
      const page = loadBridge({ readyState });
      if (readyState !== "complete") {
        assert.deepEqual(page.frames, [], readyState);
        page.fire("load", {});
      }
      assert.equal(page.frames.length, 1, readyState);
      assert.deepEqual(page.timers, [], readyState);
      runFrames(page);
      assert.deepEqual(page.timers.map((t) => t.ms), [120], readyState);
      assert.deepEqual(page.calls, [], readyState);
      runTimers(page);
      assert.deepEqual(page.calls.map((c) => [c.via, c.cmd]), [["ipc", "velto_app_ready"]], readyState);
      page.fire("load", {}); // once
      assert.deepEqual(page.frames, [], readyState);
    }
  });

  it("leaves the report to a page that asks for it, and to windows it cannot reach", () => {
    const manual = { name: "velto-splash", content: "manual" };
    const cases = {
      "manual splash": { metas: [manual] },
      "manual among others": { metas: [{ name: "velto-splash", content: "auto" }, manual] },
      "no internal call function": { ipc: false },
      "not the top frame": { framed: true },
    };
    for (const [what, opts] of Object.entries(cases)) {
      const page = loadBridge({ readyState: "complete", ...opts });
      runFrames(page);
      runTimers(page);
      assert.deepEqual(page.commands("velto_app_ready"), [], what);
    }
    const auto = loadBridge({ readyState: "complete", metas: [{ name: "velto-splash", content: "auto" }] });
    runFrames(auto);
    runTimers(auto);
    assert.equal(auto.commands("velto_app_ready").length, 1);
  });

  it("ignores a refusal or a failing call", async () => {
    const answers = [
      () => Promise.reject("ready: not the application's own page"),
      () => {
        throw new Error("x");
      },
    ];
    for (const answer of answers) {
      const page = loadBridge({ readyState: "complete", answer });
      runFrames(page);
      runTimers(page);
      await settle(); // an unhandled rejection would fail the run
    }
  });
});

describe("blocks", () => {
  it("each block keeps working when another one fails", async () => {
    const page = loadBridge({
      href: STORE,
      topThrows: true,
      readyState: "complete",
      answer: storeShell({ tts_available: () => true }),
    });
    assert.deepEqual(page.posted.map((p) => p.data.op), ["hello"]);
    page.message({ type: "velto.tts.ping" }, { source: null });
    await settle();
    assert.deepEqual(page.posted.map((p) => p.data.type ?? p.data.op), ["hello", "velto.tts.pong"]);
  });
});
