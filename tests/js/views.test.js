// Pure parts of the System Monitor views: grouping, sections, chart scales and positions, tile filters,
// service and start-up rules, and the app usage accounting.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');

const app = require('./page.js');

const proc = (pid, name, extra) => Object.assign(
    {pid, name, user: 'ana', cpu: 0, mem: 0, readRate: 0, writeRate: 0, status: 'sleeping'}, extra);

test('groups sum by section and name; GPU shares are capped after each addition', () => {
  const procs = [
    proc(1, 'web', {cpu: 10, mem: 100, readRate: 5, writeRate: 1}),
    proc(2, 'web', {cpu: 2.5, mem: 50, status: 'running'}),
    proc(3, 'web', {cpu: 1, user: 'root'}),
    proc(4, 'web', {cpu: 1}),
  ];
  // 70 + 60 caps at 100, then adding -20 gives 80: a cap only at the end would give 110 - 20 = 90.
  const gpu = {1: 70, 2: 60, 4: -20};
  const groups = app.buildGroups(procs, '', 'ana', new Set([3]), gpu);
  assert.deepEqual(groups.map((g) => [g.key, g.pids, g.cpu, g.mem, g.disk, g.gpu, g.status, g.app]), [
    ['g:a:web', [1, 2, 4], 13.5, 150, 6, 80, 'running', false],
    ['g:b:web', [3], 1, 0, 0, 0, 'sleeping', true],
  ]);
  // Before the current user is known every group falls into section b.
  assert.deepEqual(app.buildGroups(procs, '', null, null, {}).map((g) => g.key), ['g:b:web']);
  // The search runs before grouping.
  assert.deepEqual(app.buildGroups(procs, 'root', 'ana', null, {}).map((g) => g.pids), [[3]]);
});

test('sections: two without window pids, three once any arrive', () => {
  const groups =
      [{key: 'x', sec: 'a', app: true}, {key: 'y', sec: 'a', app: false}, {key: 'z', sec: 'b', app: false}];
  const shape = (s) => s.map((x) => [x.key, x.groups.map((g) => g.key)]);
  for (const none of [null, new Set()])
    assert.deepEqual(shape(app.sectionsOf(groups, none)), [['yours', ['x', 'y']], ['system', ['z']]]);
  assert.deepEqual(
      shape(app.sectionsOf(groups, new Set([9]))),
      [['apps', ['x']], ['background', ['y']], ['winproc', ['z']]]);
});

test('users: processes without a user are summed under the none text', () => {
  app.setLanguage('en');
  const groups = app.userGroups(
      [proc(1, 'a', {user: null, cpu: 1}), proc(2, 'b', {user: '', cpu: 2}), proc(3, 'c')], '');
  assert.deepEqual(
      groups.map((g) => [g.key, g.count, g.cpu, g.pids]), [['u:—', 2, 3, [1, 2]], ['u:ana', 1, 0, [3]]]);
  app.setLanguage('fa');
});

test('name hue and heat strength', () => {
  assert.equal(app.nameHue(''), 0);
  assert.equal(app.nameHue('a'), 97);
  assert.equal(app.nameHue('ab'), (97 * 31 + 98) % 360);
  for (const [v, want] of [
           [-1, '0.000'], [0, '0.000'], [0.5, '0.310'], [1, '0.620'], [7, '0.620'], [NaN, '0.000']])
    assert.equal(app.heat(v), want, String(v));
});

test('nice maximum', () => {
  const cases = [
    [0, 1024], [-5, 1024], [1, 1], [1.5, 2], [2, 2], [3, 5], [5, 5], [5.01, 10], [9.9, 10], [10, 10],
    [3.4e6, 5e6], [0.03, 0.05], [120, 200]
  ];
  for (const [v, want] of cases)
    assert.ok(Math.abs(app.niceMax(v) - want) < 1e-9 * want, v + ' -> ' + app.niceMax(v));
});

test('interface tiles: real ones only, busiest first, at most 8', () => {
  const net = (name, total, virt) => ({name, rx_total: total, tx_total: 1, virtual: !!virt});
  const list = [
    'docker0', 'veth12', 'lo', 'br-3f', 'tap1', 'VirBr0', 'vnet3', 'cni0', 'flannel.1', 'kube-ipvs0',
    'Loopback Pseudo-Interface'
  ].map((n) => net(n, 1e9));
  list.push(net('wlx', 1e9, true));
  for (let i = 1; i <= 9; i++) list.push(net('eth' + i, i));
  list.push({name: 5}, null);
  assert.deepEqual(
      app.tileNets(list).map((n) => n.name),
      ['eth9', 'eth8', 'eth7', 'eth6', 'eth5', 'eth4', 'eth3', 'eth2']);
  assert.deepEqual(app.tileNets(undefined), []);
  // "lo" is a start pattern, not a whole name.
  assert.deepEqual(app.tileNets([net('local0', 1)]), []);
});

test('engines in their order, other names after them', () => {
  assert.deepEqual(
      app.engineOrder(['VideoEncode', 'Blit', '3D', 'VideoDecode']),
      ['3D', 'VideoDecode', 'VideoEncode', 'Blit']);
});

test('service states and start types', () => {
  app.setLanguage('en');
  const states = [
    ['running', 'running'], ['active/exited', 'running'], ['Active/Running', 'running'],
    ['inactive/dead', 'stopped'], ['failed/failed', 'stopped'], ['stopped', 'stopped'],
    ['activating/start', 'other'], ['reloading/reload', 'other'], ['', 'other'], [null, 'other']
  ];
  for (const [raw, want] of states) assert.equal(app.serviceState(raw), want, String(raw));
  const starts = [
    ['enabled', 'enabled'], ['Auto', 'Automatic'], ['manual', 'Manual'], ['masked', 'Disabled'],
    ['disabled', 'Disabled'], ['loaded', 'loaded'], ['', '—'], [undefined, '—']
  ];
  for (const [raw, want] of starts) assert.equal(app.startTypeText(raw), want, String(raw));
  app.setLanguage('fa');
});

test('lists from replies and start-up rows', () => {
  assert.deepEqual(app.listOf({services: [{Name: 'a'}, 3, null]}, 'services'), [{Name: 'a'}]);
  assert.deepEqual(app.listOf({services: {Name: 'a'}}, 'services'), [{Name: 'a'}]);
  for (const bad of [{}, null, 'x', {services: 'x'}]) assert.deepEqual(app.listOf(bad, 'services'), []);
  assert.deepEqual(
      app.startupRows([
           {Name: 'a'}, {Name: 'b', Enabled: false}, {Name: 'c', Enabled: 0}, {Name: 'd', Enabled: 'false'}
         ])
          .map((r) => r.enabled),
      [1, 0, 1, 1]);
});

test('app usage accounting', () => {
  const procs = [
    {pid: 1, name: 'a', cpu: 50, read: 10, written: 20}, {pid: 2, name: 'b', cpu: 100, read: 1, written: 0},
    {pid: 3, name: 'a', cpu: 25, read: 0, written: 4}
  ];
  const u = app.accumulate(null, procs, 4, 2, true, null, 1000);
  assert.deepEqual(
      u, {since: 1000, apps: {a: {cpu: 6, read: 10, write: 24}, b: {cpu: 8, read: 1, write: 0}}});
  // A missing or zero logical count counts as one processor; a later call adds to the same record.
  app.accumulate(u, [procs[1]], 0, 1, true, null, 2000);
  assert.deepEqual([u.since, u.apps.b.cpu], [1000, 9]);
  // Only window pids when histAll is off and a window list is known; without one every process counts.
  assert.deepEqual(Object.keys(app.accumulate(null, procs, 1, 1, false, new Set([2]), 0).apps), ['b']);
  assert.deepEqual(Object.keys(app.accumulate(null, procs, 1, 1, false, new Set(), 0).apps), ['a', 'b']);
  assert.deepEqual(Object.keys(app.accumulate(null, procs, 1, 1, false, null, 0).apps), ['a', 'b']);
});

test('chart x: newest at the right in left-to-right, at the left in right-to-left', () => {
  const w = 590;
  assert.deepEqual([app.sampleX(59, 60, w, false), app.sampleX(0, 60, w, false)], [590, 0]);
  assert.deepEqual([app.sampleX(59, 60, w, true), app.sampleX(0, 60, w, true)], [0, 590]);
  // A first refresh is one point at the trailing edge.
  assert.deepEqual([app.sampleX(0, 1, w, false), app.sampleX(0, 1, w, true)], [590, 0]);
});
