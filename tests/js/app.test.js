// Pure functions of the System Monitor page script. Exact texts that depend on the ICU build are pinned
// in the web-view test instead; here numbers are compared through the same engine's own formatter.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const app = require('./page.js');

const nfOf = (locale, n, d) =>
    new Intl.NumberFormat(locale, {minimumFractionDigits: d, maximumFractionDigits: d}).format(n);

test('the word table has the same keys in every language, units as lists', () => {
  const keys = Object.keys(app.I18N.en).sort();
  assert.equal(keys.length, 174);
  for (const lang of ['fa', 'de']) assert.deepEqual(Object.keys(app.I18N[lang]).sort(), keys, lang);
  for (const lang of ['fa', 'en', 'de']) {
    const table = app.I18N[lang];
    assert.deepEqual([table.units.length, table.unitsLong.length, table.bits.length], [5, 5, 4], lang);
    for (const [key, value] of Object.entries(table)) {
      if (!Array.isArray(value)) assert.equal(typeof value, 'string', lang + '.' + key);
      assert.ok(Array.isArray(value) || value.length > 0, lang + '.' + key);
    }
  }
  for (const view of app.PAGES.concat('settings')) assert.ok(app.I18N.en[view], view);
});

test('t falls back to English, then to the key, and fills placeholders only when given values', (t) => {
  t.after(() => app.setLanguage('fa'));
  app.setLanguage('de');
  delete app.I18N.de.onTop;  // a key German lacks
  t.after(() => (app.I18N.de.onTop = 'Immer im Vordergrund'));
  const cases = [
    [['onTop'], 'Always on top'],
    [['no_such_key'], 'no_such_key'],
    [['confirmEnd', {n: 'sh'}], '«sh» beenden?'],
    [['confirmEnd', {}], '«» beenden?'],
    [['confirmEnd', {n: null}], '«» beenden?'],
    [['confirmEnd'], '«{n}» beenden?'],
    [
      ['confirmGroupBody', {c: 0}],
      'Alle 0 Prozesse dieser App werden beendet. Nicht gespeicherte Daten gehen verloren.'
    ],
    [['effAsk', {n: '{c}', c: 'x'}], 'Effizienzmodus für «{c}» einschalten?'],
    [['confirmEnd', {constructor: 'x'}], '«» beenden?'],
  ];
  for (const [args, want] of cases) assert.equal(app.t(...args), want, JSON.stringify(args));
  assert.deepEqual(app.t('units'), ['B', 'KB', 'MB', 'GB', 'TB']);
});

test('the language at load', () => {
  const cases = [
    [['de', 'en', 'en-US'], 'de'],
    [[null, 'en', 'fa-IR'], 'en'],
    [[null, 'pt', 'en-US'], 'fa'],  // a boot language the table lacks does not fall through
    [[null, '', 'en-US'], 'en'],
    [[null, '', 'DE-ch'], 'de'],
    [[null, undefined, undefined], 'fa'],
    [[null, '', ''], 'fa'],
    [['xx', 'en', ''], 'en'],  // a stored value that names no language is as good as none
    [[42, '', 'de'], 'de'],
  ];
  for (const [args, want] of cases) assert.equal(app.chooseLang(...args), want, JSON.stringify(args));
});

test('number formatters choose units and decimals', (t) => {
  t.after(() => app.setLanguage('fa'));
  app.setLanguage('en');
  const en = (n, d) => nfOf('en-GB', n, d);
  const cases = [
    [() => app.nf(Infinity), en(0, 0)],
    [() => app.nf(undefined, 2), en(0, 2)],
    [() => app.nf(1234.5678, 2), en(1234.57, 2)],
    [() => app.pct(99.6), en(100, 0) + '%'],
    [() => app.pct(12.345, 1), en(12.3, 1) + '%'],
    [() => app.bytes(1023), en(1023, 0) + ' B'],
    [() => app.bytes(1024), en(1, 1) + ' KB'],
    [() => app.bytes(1536), en(1.5, 1) + ' KB'],
    [() => app.bytes(100 * 1024), en(100, 0) + ' KB'],
    [() => app.bytes(150 * 1024 * 1024), en(150, 0) + ' MB'],
    [() => app.bytes(2 * 1024 ** 5), en(2048, 0) + ' TB'],
    [() => app.bytes(-1), en(0, 0) + ' B'],
    [() => app.bytes(null, true), en(0, 0) + ' B'],
    [() => app.mb(1572864), en(1.5, 1) + ' MB'],
    [() => app.rate(1536), en(1.5, 1) + ' KB/s'],
    [() => app.bits(12.4), en(99, 0) + ' bps'],
    [() => app.bits(125), en(1, 1) + ' Kbps'],
    [() => app.bits(12500), en(100, 0) + ' Kbps'],
    [() => app.bits(2.5e12), en(20000, 0) + ' Gbps'],
    [() => app.bits(-4), en(0, 0) + ' bps'],
  ];
  for (const [f, want] of cases) assert.equal(f(), want, f.toString());
});

test('durations, dates and versions', (t) => {
  t.after(() => app.setLanguage('fa'));
  app.setLanguage('en');
  assert.equal(app.dur(86400 + 3600 + 61), '1 d 01:01:01');
  assert.equal(app.dur(3 * 86400), '3 d 00:00:00');
  assert.equal(app.dur(59.99), '00:00:59');
  assert.equal(app.dur(100 * 3600), '4 d 04:00:00');
  assert.equal(app.dur(NaN), '00:00:00');
  assert.equal(app.when(0), '—');
  assert.equal(app.when(undefined), '—');
  assert.equal(app.versionText('1.0.0.7'), '1.0.0.7');
  app.setLanguage('fa');
  const zero = nfOf('fa-IR', 0, 0);
  assert.equal(app.dur(61), [zero + zero, zero + nfOf('fa-IR', 1, 0), zero + nfOf('fa-IR', 1, 0)].join(':'));
  assert.equal(
      app.versionText('1.0.0.7'), ['1', '0', '0', '7'].map((p) => nfOf('fa-IR', +p, 0)).join('\u066b'));
  // The Persian calendar's year, in Persian digits.
  const year = new Intl.NumberFormat('fa-IR', {useGrouping: false}).format(1402);
  assert.ok(app.when(1700000000).includes(year), app.when(1700000000));
});

test('esc leaves no markup', () => {
  assert.equal(
      app.esc(`<img src=x onerror="a('b')">&`), '&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;&amp;');
  assert.equal(app.esc(null), '');
  assert.equal(app.esc(undefined), '');
  assert.equal(app.esc(0), '0');
});

test('sortBy compares text by the locale and numbers as numbers', (t) => {
  t.after(() => app.setLanguage('fa'));
  app.setLanguage('en');
  const rows = () => [{n: 'b10'}, {n: 'B2'}, {n: 'a'}, {}];
  assert.deepEqual(app.sortBy(rows(), 'n', 1).map((r) => r.n), [undefined, 'a', 'B2', 'b10']);
  assert.deepEqual(app.sortBy(rows(), 'n', -1).map((r) => r.n), ['b10', 'B2', 'a', undefined]);
  const nums = [{v: 10}, {v: null}, {v: 2}, {v: -1}];
  assert.deepEqual(app.sortBy(nums, 'v', -1).map((r) => r.v), [10, 2, null, -1]);
});

// The order is remembered between sorts; a new text, a new language or texts the collator finds equal
// must not give a stale or unstable order.
test('sortBy keeps the order right across repeated sorts', (t) => {
  t.after(() => app.setLanguage('fa'));
  app.setLanguage('en');
  const names = (list) => list.map((n) => ({n}));
  const sorted = (list, dir) => app.sortBy(names(list), 'n', dir || 1).map((r) => r.n);
  assert.deepEqual(sorted(['b10', 'B2', 'a']), ['a', 'B2', 'b10']);
  assert.deepEqual(sorted(['b10', 'a1', 'B2', 'a']), ['a', 'a1', 'B2', 'b10']);
  assert.deepEqual(sorted(['Zed', 'zed', 'abc', 'ZED']), ['abc', 'Zed', 'zed', 'ZED']);
  assert.deepEqual(sorted(['ZED', 'abc', 'zed']), ['abc', 'ZED', 'zed']);
  assert.deepEqual(sorted(['x', 7, 'b']), [7, 'b', 'x']);
  app.setLanguage('de');
  assert.deepEqual(sorted(['Öl', 'Zug', 'Ofen']), ['Ofen', 'Öl', 'Zug']);
});

test('matches looks at name, pid, user and command line', () => {
  const p = {pid: 4711, name: 'Firefox', user: 'Ana', cmd: '/usr/lib/firefox --Private'};
  const cases =
      [['', true], ['fire', true], ['471', true], ['ana', true], ['private', true], ['chrome', false]];
  for (const [q, want] of cases) assert.equal(app.matches(p, q), want, q);
  assert.equal(app.matches({pid: 1, name: null, user: undefined, cmd: 5}, 'x'), false);
});

function memoryStorage(entries) {
  const data = new Map(Object.entries(entries || {}));
  return {
    data,
    getItem: (k) => (data.has(k) ? data.get(k) : null),
    setItem: (k, v) => data.set(k, String(v)),
    removeItem: (k) => data.delete(k),
  };
}

test('the store reads JSON under its prefix and falls back on anything unreadable', () => {
  const storage = memoryStorage({'vl.sysmon.a': '[1,2]', 'vl.sysmon.bad': '{nope', 'a': '9'});
  const store = app.makeStore(() => storage);
  assert.deepEqual(store.get('a', null), [1, 2]);
  assert.equal(store.get('bad', 'd'), 'd');
  assert.equal(store.get('missing', 'd'), 'd');
  assert.equal(store.get('a', 'd', (v) => typeof v === 'string'), 'd');
  store.set('b', {x: true});
  assert.equal(storage.data.get('vl.sysmon.b'), '{"x":true}');
  store.remove('b');
  assert.equal(storage.data.has('vl.sysmon.b'), false);

  // A storage that throws, on access or on use, gives defaults and swallows writes.
  const throwing = app.makeStore(() => {
    throw new Error('SecurityError');
  });
  assert.equal(throwing.get('a', 'd'), 'd');
  assert.doesNotThrow(() => throwing.set('a', 1));
  const full =
      app.makeStore(() => ({getItem() { throw new Error('x'); }, setItem() { throw new Error('full'); }}));
  assert.equal(full.get('a', 3), 3);
  assert.doesNotThrow(() => full.set('a', 1));
});

test('the page state at load, with stored values checked for their kind', () => {
  const state = (entries) => {
    const json = {};
    for (const [k, v] of Object.entries(entries))
      json['vl.sysmon.' + k] = typeof v === 'string' && v.startsWith('!') ? v.slice(1) : JSON.stringify(v);
    return app.readState(app.makeStore(() => memoryStorage(json)));
  };
  const fresh = state({});
  assert.equal(fresh.page, 'processes');
  assert.equal(fresh.speed, 'normal');
  assert.equal(fresh.theme, 'system');
  assert.equal(fresh.perfSel, 'cpu');
  assert.equal(fresh.perCore, false);
  assert.deepEqual(fresh.opt, {onTop: false, minimizeOnUse: true, histAll: true, askEff: true});
  assert.deepEqual(fresh.sort, {
    processes: ['name', 1],
    details: ['cpu', -1],
    users: ['cpu', -1],
    services: ['name', 1],
    startup: ['name', 1],
  });
  assert.equal(fresh.usage, null);

  // The chosen start page wins over the last view; without a valid one the last view opens.
  const pages = [
    [{defaultPage: 'users'}, 'users'],
    [{page: 'settings', defaultPage: 'users'}, 'users'],
    [{page: 'nowhere', defaultPage: 'users'}, 'users'],
    [{page: '!{broken', defaultPage: 'users'}, 'users'],
    [{page: 'details'}, 'details'],
    [{page: 'settings', defaultPage: 'settings'}, 'settings'],
    [{page: 'history', defaultPage: '!{broken'}, 'history'],
    [{defaultPage: 'settings'}, 'processes'],
    [{page: 'nowhere'}, 'processes'],
  ];
  for (const [stored, want] of pages) assert.equal(state(stored).page, want, JSON.stringify(stored));
  assert.equal(state({speed: 'paused'}).speed, 'paused');
  assert.equal(state({speed: 'warp'}).speed, 'normal');
  assert.equal(state({speed: 'toString'}).speed, 'normal');
  assert.equal(state({theme: 'dark'}).theme, 'dark');
  assert.equal(state({theme: 1}).theme, 'system');
  assert.equal(state({perCore: 'yes'}).perCore, false);
  assert.deepEqual(
      state({opt: {onTop: true, histAll: 'no', extra: 1}}).opt,
      {onTop: true, minimizeOnUse: true, histAll: true, askEff: true});
  assert.deepEqual(state({opt: [true]}).opt.onTop, false);
  const sort = state({sort: {processes: ['cpu', -1], users: ['name', 0], details: 'x'}}).sort;
  assert.deepEqual([sort.processes, sort.users, sort.details], [['cpu', -1], ['cpu', -1], ['cpu', -1]]);
});

test('a sample feeds the history: dt floor, 60 values, sums and series', () => {
  const S = app.readState(app.makeStore(() => memoryStorage()));
  const snap = (i) => ({
    cpu: {usage: i, cores: [{usage: 1}, {usage: null}]},
    memory: {total: 200, used: 50},
    networks: [{name: 'eth0', rx_per_s: 10, tx_per_s: 20}],
    temps: [{c: 40}, {c: null}, {c: 71.5}],
  });
  const procs = {self: 7, processes: [{pid: 7, user: 'me', read: 100, written: 50}, {pid: 8, read: 300}]};
  app.takeSample(S, snap(0), procs, 1000);
  assert.equal(S.dt, 1);
  assert.equal(S.me, 'me');
  assert.deepEqual(S.diskRate, {read: 400, write: 50});
  app.takeSample(S, snap(1), procs, 1010);  // 10 ms later: at least 0.05 s
  assert.equal(S.dt, 0.05);
  assert.deepEqual(S.diskRate, {read: 8000, write: 1000});
  assert.equal(S.procs[1].writeRate, 0);
  for (let i = 2; i < 70; i++) app.takeSample(S, snap(i), procs, 1010 + i * 1000);
  assert.equal(S.dt, 1);
  assert.equal(S.hist.cpu.length, 60);
  assert.equal(S.hist.cpu[59], 69);
  assert.equal(S.hist.cpu[0], 10);
  assert.deepEqual([S.hist.mem[0], S.hist.temp[0], S.hist.cores[1][0]], [25, 71.5, 0]);
  assert.deepEqual([S.hist.net.eth0.rx.length, S.hist.net.eth0.tx[0]], [60, 20]);

  // A reply without processes or a memory total gives an empty list and 0 per cent, not a failure.
  app.takeSample(S, {memory: {total: 0, used: 5}}, {}, 99999);
  assert.deepEqual([S.procs, S.self, S.hist.mem[59], S.me], [[], 0, 0, 'me']);
});

test('an interface that is gone takes its series with it', () => {
  const S = app.readState(app.makeStore(() => memoryStorage()));
  const nets = (...names) => ({networks: names.map((name) => ({name, rx_per_s: 1, tx_per_s: 2}))});
  app.takeSample(S, nets('eth0', 'veth1a'), {}, 1000);
  app.takeSample(S, nets('eth0', 'veth2b'), {}, 2000);
  assert.deepEqual(Object.keys(S.hist.net).sort(), ['eth0', 'veth2b']);
  assert.equal(S.hist.net.eth0.rx.length, 2);
  // A snapshot without the list says nothing about the interfaces: their series stay.
  app.takeSample(S, {}, {}, 3000);
  assert.deepEqual(Object.keys(S.hist.net).sort(), ['eth0', 'veth2b']);
  app.takeSample(S, nets(), {}, 4000);
  assert.deepEqual(S.hist.net, {});
});

test('graphics replies feed their series', () => {
  const S = app.readState(app.makeStore(() => memoryStorage()));
  app.takeGpus(S, {
    gpus: [
      {id: 0, util: 5, ded_total: 10, ded_used: 3, shared_used: 9, engines: {'3D': 4}},
      {id: 'b', shared_used: 2}
    ],
    procs: {12: 3}
  });
  assert.deepEqual(S.hist.gpu['0'], {util: [5], mem: [3], eng: {'3D': [4]}});
  assert.deepEqual(S.hist.gpu.b, {util: [0], mem: [2], eng: {}});
  assert.deepEqual(S.gpuProcs, {12: 3});
  app.takeGpus(S, null);
  assert.deepEqual([S.gpus, S.gpuProcs], [[], {}]);
});

test('every named icon is a line drawing', () => {
  const names = [
    'processes', 'performance', 'users', 'details', 'services', 'startup', 'history', 'run',
    'leaf',      'settings',    'end',   'tree',    'refresh',  'pause',   'play',    'info',
    'copy',      'chev',        'app',   'expand',  'collapse', 'menu',    'search'
  ];
  for (const name of names) {
    const svg = app.icon(name);
    assert.ok(app.ICONS[name], name);
    assert.match(svg, /viewBox="0 0 24 24"/);
    assert.match(svg, /fill="none"/);
    assert.match(svg, /stroke-width="1.6"/);
  }
});

test('Persian texts keep their zero-width non-joiners, the page and the splash included', () => {
  const fs = require('node:fs');
  const web = path.join(__dirname, '..', '..', 'web');
  const texts = Object.values(app.I18N.fa).flat().concat(
      ['index.html', 'splash.html'].map((name) => fs.readFileSync(path.join(web, name), 'utf8')));
  const all = texts.join('\n');
  // Each word as it reads with the non-joiner (written here as "|"); printed without it, the letters
  // run together.
  const words = [
    'برنامه|ها', 'می|شوند', 'جست|وجو', 'کم|مصرف', 'پس|زمینه', 'ویژگی|ها', 'تازه|سازی', 'زیست|بوم',
    'می|روند', 'می|آید', 'روان|تر', 'پاک|کردن', 'برنامه|ای', 'ذخیره|نشده', 'می|خواهد', 'بی|جان',
    'پایان|یافته', 'می|کند', 'داده|ای', 'نمی|فرستد', 'پروانه|ها', 'نرم|افزار', 'به|کاررفته', 'می|دهد',
    'می|بندد',
  ];
  for (const word of words) {
    assert.ok(all.includes(word.replace(/\|/g, '\u200c')), word + ' is written');
    assert.ok(!all.includes(word.replace(/\|/g, '')), word + ' lost its non-joiner');
  }
  // A verb's prefix "می" always stands apart; "میزان" and "میانگین" are words of their own.
  const joined = all.match(/(?<![\u0600-\u06ff\u200c])ن?می(?=[\u0600-\u06ff])(?!زان|انگین)/g);
  assert.equal(joined, null);
});

test('ending a process tree says it ends this process and those it started', (t) => {
  t.after(() => app.setLanguage('fa'));
  const texts = {};
  for (const lang of ['fa', 'en', 'de']) {
    app.setLanguage(lang);
    texts[lang] = app.t('confirmTreeBody');
  }
  assert.equal(texts.en, 'This process and every process it started will end. Unsaved data will be lost.');
  assert.equal(texts.de,
      'Dieser Prozess und alle von ihm gestarteten Prozesse werden beendet. Nicht gespeicherte Daten gehen verloren.');
  // "that it started itself", never "that started it".
  assert.match(texts.fa, /^این کار و همهٔ کارهایی که خودش آغاز کرده است بسته می\u200cشوند\./);
  assert.doesNotMatch(texts.fa, /آن را آغاز/);
});
