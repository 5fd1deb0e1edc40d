// The performance view: the tiles, the charts and the detail of the chosen tile.

function niceMax(v) {
  if (!(v > 0)) return 1024;
  const p = Math.pow(10, Math.floor(Math.log10(v)));
  const m = v / p;
  return p * ([1, 2, 5].find((s) => m <= s) || 10);
}

const VIRTUAL_NET = /^(lo|veth|docker|br-|virbr|vnet|cni|flannel|kube|tap)/i;

// The interfaces that get a tile: real ones, busiest first, at most 8.
function tileNets(networks) {
  return (Array.isArray(networks) ? networks : [])
      .filter(
          (n) => n && typeof n.name === 'string' && !n.virtual && !VIRTUAL_NET.test(n.name) &&
              !/loopback/i.test(n.name))
      .sort((a, b) => num(b.rx_total) + num(b.tx_total) - (num(a.rx_total) + num(a.tx_total)))
      .slice(0, 8);
}

const ENGINE_ORDER = ['3D', 'Copy', 'VideoDecode', 'VideoProcessing', 'VideoEncode', 'Compute'];

function engineOrder(names) {
  const rank = (n) => (ENGINE_ORDER.includes(n) ? ENGINE_ORDER.indexOf(n) : ENGINE_ORDER.length);
  return names.slice().sort((a, b) => rank(a) - rank(b));
}

// X of sample i of n on a chart `w` wide: the newest at the trailing edge of the reading direction.
function sampleX(i, n, w, rtl) {
  const x = w - (n - 1 - i) * (w / (HN - 1));
  return rtl ? w - x : x;
}

function cssVar(name) { return getComputedStyle(document.documentElement).getPropertyValue(name).trim(); }

// Series: {data, color, dashed, unfilled}; the canvas keeps its displayed size in device pixels.
function draw(canvas, series, max, grid) {
  const ratio = window.devicePixelRatio || 1;
  const w = Math.max(10, Math.round(canvas.clientWidth * ratio));
  const h = Math.max(10, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  const g = canvas.getContext('2d');
  g.clearRect(0, 0, w, h);
  if (grid) {
    g.strokeStyle = cssVar('--chart-grid');
    g.lineWidth = 1;
    g.setLineDash([]);
    g.beginPath();
    for (let i = 1; i < 10; i++) {
      const y = Math.floor((h * i) / 10) + 0.5;
      g.moveTo(0, y);
      g.lineTo(w, y);
    }
    for (let i = 1; i < 20; i++) {
      const x = Math.floor((w * i) / 20) + 0.5;
      g.moveTo(x, 0);
      g.lineTo(x, h);
    }
    g.stroke();
  }
  const rtl = document.documentElement.dir === 'rtl';
  for (const s of series) {
    const data = s.data || [];
    if (!data.length) continue;
    const n = data.length;
    const pts = data.map(
        (v,
         i) => [sampleX(i, n, w, rtl), h - Math.min(1, Math.max(0, num(v) / max)) * (h - 2 * ratio) - ratio]);
    g.beginPath();
    pts.forEach(([x, y], i) => (i ? g.lineTo(x, y) : g.moveTo(x, y)));
    g.strokeStyle = s.color;
    g.lineWidth = 1.5 * ratio;
    g.setLineDash(s.dashed ? [4 * ratio, 3 * ratio] : []);
    g.stroke();
    if (!s.unfilled) {
      g.lineTo(pts[n - 1][0], h);
      g.lineTo(pts[0][0], h);
      g.closePath();
      g.globalAlpha = 0.16;
      g.fillStyle = s.color;
      g.fill();
      g.globalAlpha = 1;
    }
  }
}

function perfTiles() {
  const h = S.hist;
  const snap = S.snap || {};
  const cpu = isObject(snap.cpu) ? snap.cpu : {};
  const mem = isObject(snap.memory) ? snap.memory : {};
  const firstLetter = (key) => Array.from(t(key))[0] || '';
  const peak = (...lists) => Math.max(1, ...lists.flat().map(num));
  const mhz = num(cpu.mhz) || num(Array.isArray(cpu.cores) && cpu.cores[0] && cpu.cores[0].mhz);
  const tiles = [
    {
      id: 'cpu',
      color: '--cpu',
      name: t('cpu'),
      sum: pct(num(cpu.usage)) + '  ' + nf(mhz / 1000, 2) + ' ' + t('ghz'),
      series: [{data: h.cpu}],
      max: 100
    },
    {
      id: 'mem',
      color: '--mem',
      name: t('memory'),
      sum: bytes(mem.used) + ' / ' + bytes(mem.total) + ' (' +
          pct(mem.total > 0 ? (num(mem.used) / mem.total) * 100 : 0) + ')',
      series: [{data: h.mem}],
      max: 100
    },
    {
      id: 'disk',
      color: '--disk',
      name: t('disk'),
      parts: [
        t('read') + ' ' + rate(S.diskRate ? S.diskRate.read : 0), ' · ',
        t('write') + ' ' + rate(S.diskRate ? S.diskRate.write : 0)
      ],
      series: [{data: h.diskR}, {data: h.diskW, dashed: true, unfilled: true}],
      max: niceMax(peak(h.diskR, h.diskW))
    },
  ];
  for (const n of tileNets(snap.networks)) {
    const series = h.net[n.name] || {rx: [], tx: []};
    tiles.push({
      id: 'net:' + n.name,
      color: '--net',
      name: t('network'),
      net: n,
      lead: true,
      parts: [
        n.name, ' · ', firstLetter('send') + ' ' + bits(n.tx_per_s), ' ',
        firstLetter('receive') + ' ' + bits(n.rx_per_s)
      ],
      series: [{data: series.rx}, {data: series.tx, dashed: true, unfilled: true}],
      max: niceMax(peak(series.rx, series.tx))
    });
  }
  S.gpus.forEach((card, i) => {
    if (!card || card.id == null) return;
    const series = h.gpu[String(card.id)] || {util: []};
    tiles.push({
      id: 'gpu:' + card.id,
      color: '--gpu',
      name: t('gpu') + ' ' + nf(i),
      gpu: card,
      lead: true,
      parts: [
        String(card.name || ''), ' · ',
        (isNum(card.util) ? pct(card.util) : t('na')) +
            (isNum(card.temp) ? ' (' + nf(card.temp) + t('deg') + ')' : '')
      ],
      series: [{data: series.util}],
      max: 100
    });
  });
  if (Array.isArray(snap.temps) && snap.temps.length)
    tiles.push({
      id: 'temp',
      color: '--temp',
      name: t('temps'),
      sum: t('hottest') + ' ' + nf(h.temp.length ? h.temp[h.temp.length - 1] : 0) + t('deg'),
      series: [{data: h.temp}],
      max: 110
    });
  for (const x of tiles) x.sum = x.parts ? x.parts.join('') : x.sum;
  return tiles;
}

// A tile's summary: its figures each kept whole, the line broken between them when they do not fit
// beside each other; an interface's or card's name leads in its own direction.
function summaryMarkup(x) {
  if (!x.parts) return '<span class="seg">' + esc(x.sum) + '</span>';
  return x.parts
      .map(
          (p, i) =>
              (i % 2 ? esc(p) : '<span class="seg">' + (i === 0 && x.lead ? bdi(p) : esc(p)) + '</span>'))
      .join('');
}

const fig = (label, value) => '<div class="fig"><div class="muted">' + esc(label) +
    '</div><div class="figure">' + esc(value) + '</div></div>';
const kvRow = (label, markup, cls) => '<tr><td class="muted">' + esc(label) + '</td><td' +
    (cls ? ' class="' + cls + '"' : '') + '>' + markup + '</td></tr>';
const kv = (label, value) => kvRow(label, esc(value));
const kvIso = (label, value) => kvRow(label, bdi(value));
const barLine = (share, color) => '<div class="bar" style="color:var(' + color +
    ')"><i style="width:' + Math.min(100, Math.max(0, share)).toFixed(1) + '%"></i></div>';

function detailBody(tile) {
  const snap = S.snap || {};
  const kind = tile.id.split(':')[0];
  if (kind === 'cpu') {
    const cpu = isObject(snap.cpu) ? snap.cpu : {};
    const load = Array.isArray(snap.load) ? snap.load : [];
    const os = isObject(snap.os) ? snap.os : {};
    const mhz = num(cpu.mhz) || num(Array.isArray(cpu.cores) && cpu.cores[0] && cpu.cores[0].mhz);
    return '<div class="figs">' + fig(t('utilization'), pct(num(cpu.usage))) +
        fig(t('speed'), nf(mhz / 1000, 2) + ' ' + t('ghz')) + fig(t('processes'), nf(num(snap.processes))) +
        fig(t('uptime'), dur(os.uptime)) + '</div><table class="kv">' +
        kv(t('cores'), nf(num(cpu.physical))) + kv(t('logical'), nf(num(cpu.logical))) +
        (num(load[0]) || num(load[1]) ?
             kvRow(t('load'), esc(load.slice(0, 3).map((v) => nf(num(v), 2)).join('  ')), 'pre') :
             '') +
        kvIso(t('osName'), os.long || os.name || '') + kvIso(t('kernel'), os.kernel || '') +
        kvIso(t('host'), os.host || '') + kvIso(t('arch'), os.arch || '') + kv(t('bootTime'), when(os.boot)) +
        '</table>';
  }
  if (kind === 'mem') {
    const m = isObject(snap.memory) ? snap.memory : {};
    const share = m.total > 0 ? (num(m.used) / m.total) * 100 : 0;
    return '<div class="muted">' + esc(t('composition')) +
        '</div><div class="composition"><i style="width:' + share.toFixed(1) +
        '%"></i></div><div class="figs">' + fig(t('inUse'), bytes(m.used)) +
        fig(t('available'), bytes(m.available)) + fig(t('total'), bytes(m.total)) +
        fig(t('swap'), bytes(m.swap_used) + ' / ' + bytes(m.swap_total)) + '</div>';
  }
  if (kind === 'disk') {
    const vols = (Array.isArray(snap.disks) ? snap.disks : [])
                     .filter(
                         (d) => d && num(d.total) > 0 &&
                             !/^(\/snap|\/boot\/efi|\/var\/lib\/docker)/.test(String(d.mount)));
    return '<div class="figs">' + fig(t('read'), rate(S.diskRate ? S.diskRate.read : 0)) +
        fig(t('write'), rate(S.diskRate ? S.diskRate.write : 0)) + '</div><h3>' + esc(t('volumes')) +
        '</h3>' +
        vols.map(
                (d) => '<div class="vol"><div class="line"><span class="mono">' + esc(d.mount) + '</span>' +
                    ' · ' + bdi(d.fs || '') + esc(d.removable ? ' · ' + t('removable') : '') +
                    '<span class="end">' + esc(t('free') + ' ' + bytes(d.free) + ' / ' + bytes(d.total)) +
                    '</span></div>' + barLine(((d.total - num(d.free)) / d.total) * 100, '--disk') + '</div>')
            .join('');
  }
  if (kind === 'net') {
    const name = tile.id.slice(4);
    const n =
        (Array.isArray(snap.networks) ? snap.networks : []).find((x) => x && x.name === name) || tile.net;
    return '<div class="figs">' + fig(t('send'), bits(n.tx_per_s)) + fig(t('receive'), bits(n.rx_per_s)) +
        fig(t('sentTotal'), bytes(n.tx_total)) + fig(t('recvTotal'), bytes(n.rx_total)) + '</div>';
  }
  if (kind === 'gpu') {
    const c = tile.gpu;
    return '<div class="figs">' + fig(t('utilization'), isNum(c.util) ? pct(c.util) : t('na')) +
        (c.ded_total ? fig(t('dedicated'), bytes(c.ded_used) + ' / ' + bytes(c.ded_total)) : '') +
        (c.shared_total ? fig(t('shared'), bytes(c.shared_used) + ' / ' + bytes(c.shared_total)) : '') +
        fig(t('temps'), isNum(c.temp) ? nf(c.temp) + t('deg') : t('na')) + '</div><table class="kv">' +
        kvIso(t('driver'), c.driver || t('na')) +
        (c.driver_date ? kv(t('driverDate'), when(Date.parse(c.driver_date) / 1000)) : '') +
        kvIso(t('gpuLocation'), c.location || t('na')) + '</table>';
  }
  const sensors = (Array.isArray(snap.temps) ? snap.temps : [])
                      .filter(isObject)
                      .slice()
                      .sort((a, b) => num(b.c) - num(a.c));
  return sensors
      .map(
          (s) => '<div class="vol"><div class="line">' + bdi(s.label) + '<span class="end">' +
              esc(nf(num(s.c)) + t('deg') +
                  (isNum(s.critical) ? ' · ' + t('critical') + ' ' + nf(s.critical) + t('deg') : '')) +
              '</span></div>' + barLine((num(s.c) / (num(s.critical) || 100)) * 100, '--temp') + '</div>')
      .join('');
}

function detailSkeleton(tile) {
  const kind = tile.id.split(':')[0];
  const head =
      '<div class="phead"><h2>' + esc(tile.name) + '</h2><span class="psub" dir="auto"></span></div>';
  let chart;
  if (kind === 'gpu') {
    const c = tile.gpu;
    const names = engineOrder(Object.keys(isObject(c.engines) ? c.engines : {})).slice(0, 4);
    chart = '<div class="engines">' +
        names
            .map(
                (e) => '<div><div class="line"><span>' + esc(I18N.en['engine' + e] ? t('engine' + e) : e) +
                    '</span><span>' + esc(t('pct100')) +
                    '</span></div><canvas class="chart-engine" data-eng="' + esc(e) + '"></canvas></div>')
            .join('') +
        '</div><div class="line"><span>' + esc(t(c.ded_total ? 'dedicated' : 'shared')) +
        '</span><span class="gmax"></span></div><canvas class="chart-gmem"></canvas>';
  } else if (kind === 'cpu' && S.perCore) {
    chart = '<div class="line"><span>' + esc(t('utilization') + ' — ' + t('perCore')) + '</span><span>' +
        esc(t('pct100')) + '</span></div><div class="cores">' +
        S.hist.cores.map((_, i) => '<canvas class="chart-core" data-core="' + i + '"></canvas>').join('') +
        '</div>';
  } else {
    const top = kind === 'cpu' || kind === 'mem' ? 'utilization' : kind === 'temp' ? 'hottest' : 'activity';
    const legend = kind === 'disk' || kind === 'net' ? '<div class="legend"><span class="sw"></span>' +
            esc(t(kind === 'net' ? 'receive' : 'read')) + ' <span class="sw pale"></span>' +
            esc(t(kind === 'net' ? 'send' : 'write') + ' (- -)') + '</div>' :
                                                       '';
    chart = '<div class="line"><span>' + esc(t(top)) + '</span><span class="pmax"></span></div>' +
        '<canvas class="chart-big"></canvas><div class="line muted"><span>' + esc(t('secs60', {n: nf(60)})) +
        '</span><span>' + esc(t('zero')) + '</span></div>' + legend;
  }
  const toggle = kind === 'cpu' ?
      '<button class="toggle" data-act="percore">' + esc(t(S.perCore ? 'overall' : 'perCore')) + '</button>' :
      '';
  return '<div class="pdetail" style="--c:var(' + tile.color + ')">' + head + '<div class="pchart">' + chart +
      '</div>' + toggle + '<div class="pbody"></div></div>';
}

RENDER.performance = () => {
  if (!S.lastAt) return;
  const tiles = perfTiles();
  if (!tiles.some((x) => x.id === S.perfSel)) S.perfSel = 'cpu';
  const list = $('perfList');
  const ids = tiles.map((x) => x.id).join('\n') + '\n' + currentLang();
  if (S.perfIds !== ids) {
    S.perfIds = ids;
    list.innerHTML =
        tiles
            .map(
                (x) => '<div class="ptile" data-tile="' + esc(x.id) + '"><canvas style="color:var(' +
                    x.color + ')"></canvas><div><div class="pname">' + esc(x.name) +
                    '</div><div class="psum"></div></div></div>')
            .join('');
  }
  // Every text is written before the charts read their sizes, so the page is laid out once per refresh
  // rather than once per chart.
  const nodes = list.children;
  tiles.forEach((x, i) => {
    const node = nodes[i];
    node.classList.toggle('on', x.id === S.perfSel);
    const sum = node.querySelector('.psum');
    if (sum.textContent !== x.sum) sum.innerHTML = summaryMarkup(x);
  });
  const tile = tiles.find((x) => x.id === S.perfSel);
  const main = $('perfMain');
  const kind = tile.id.split(':')[0];
  const skel = tile.id + '\n' + (kind === 'cpu' ? S.perCore : '') + '\n' + currentLang();
  if (S.perfSkel !== skel) {
    S.perfSkel = skel;
    S.perfBody = null;
    main.innerHTML = detailSkeleton(tile);
  }
  const snap = S.snap || {};
  const sub = kind === 'cpu' ? String((snap.cpu && snap.cpu.brand) || '') :
      kind === 'mem'         ? bytes(snap.memory && snap.memory.total, true) :
      kind === 'net'         ? tile.id.slice(4) :
      kind === 'gpu'         ? String(tile.gpu.name || '') :
                               '';
  const subNode = main.querySelector('.psub');
  if (subNode.textContent !== sub) subNode.textContent = sub;
  const max = main.querySelector('.pmax');
  if (max) {
    const text = kind === 'cpu' || kind === 'mem' ? t('pct100') :
        kind === 'disk'                           ? rate(tile.max) :
        kind === 'temp'                           ? nf(tile.max) + t('deg') :
                                                    bits(tile.max);
    if (max.textContent !== text) max.textContent = text;
  }
  const memMax = kind === 'gpu' ? num(tile.gpu.ded_total) || num(tile.gpu.shared_total) || 1 : 0;
  if (kind === 'gpu') {
    const gmax = main.querySelector('.gmax');
    if (gmax.textContent !== bytes(memMax)) gmax.textContent = bytes(memMax);
  }
  const body = detailBody(tile);
  if (S.perfBody !== body) {
    S.perfBody = body;
    setMarkup(main.querySelector('.pbody'), body);
  }

  tiles.forEach((x, i) => {
    const color = cssVar(x.color);
    draw(nodes[i].querySelector('canvas'), x.series.map((s) => Object.assign({color}, s)), x.max, false);
  });
  const color = cssVar(tile.color);
  const big = main.querySelector('.chart-big');
  if (big) draw(big, tile.series.map((s) => Object.assign({color}, s)), tile.max, true);
  main.querySelectorAll('.chart-core')
      .forEach((c) => draw(c, [{data: S.hist.cores[Number(c.dataset.core)] || [], color}], 100, true));
  if (kind === 'gpu') {
    const series = S.hist.gpu[String(tile.gpu.id)] || {mem: [], eng: {}};
    main.querySelectorAll('.chart-engine')
        .forEach((c) => draw(c, [{data: series.eng[c.dataset.eng] || [], color}], 100, true));
    draw(main.querySelector('.chart-gmem'), [{data: series.mem, color}], memMax, true);
  }
};
