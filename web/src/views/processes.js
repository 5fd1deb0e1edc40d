// The processes view: processes grouped by section and name, a group opening on its members.

// Groups by section and name, in reply order; `gpuProcs` maps pids to graphics shares.
function buildGroups(procs, q, me, appPids, gpuProcs) {
  const byKey = new Map();
  const list = [];
  for (const p of procs) {
    if (!p || !matches(p, q)) continue;
    const sec = me != null && p.user === me ? 'a' : 'b';
    const name = p.name == null ? '' : String(p.name);
    const key = 'g:' + sec + ':' + name;
    let g = byKey.get(key);
    if (!g) {
      g = {key, sec, name, cpu: 0, mem: 0, disk: 0, gpu: 0, pids: [], kids: [], status: p.status, app: false};
      byKey.set(key, g);
      list.push(g);
    }
    g.cpu += num(p.cpu);
    g.mem += num(p.mem);
    g.disk += num(p.readRate) + num(p.writeRate);
    g.gpu = Math.min(100, g.gpu + num(gpuProcs && gpuProcs[p.pid]));
    g.pids.push(p.pid);
    g.kids.push(p);
    if (p.status === 'running') g.status = 'running';
    if (appPids && appPids.has(p.pid)) g.app = true;
  }
  return list;
}

// Three sections once any window pid is known, else two.
function sectionsOf(groups, appPids) {
  const parts = appPids && appPids.size ?
      [
        ['apps', (g) => g.app], ['background', (g) => !g.app && g.sec === 'a'],
        ['winproc', (g) => !g.app && g.sec === 'b']
      ] :
      [['yours', (g) => g.sec === 'a'], ['system', (g) => g.sec === 'b']];
  return parts.map(([key, test]) => ({key, groups: groups.filter(test)}));
}

RENDER.processes = () => {
  if (!S.lastAt) return;
  const table = $('tProc');
  const totals = machineTotals();
  const dr = S.diskRate || {read: 0, write: 0};
  const hasGpu = S.gpus.length > 0;
  const gpuTop = hasGpu ? pct(Math.max(...S.gpus.map((g) => num(g && g.util))), 0) : t('na');
  setHead(
      table,
      [
        th('processes', 'name', t('name')), th('processes', 'status', t('status')),
        th('processes', 'cpu', t('cpu'), true, totals.cpu),
        th('processes', 'mem', t('memory'), true, totals.mem),
        th('processes', 'disk', t('disk'), true, rate(dr.read + dr.write)),
        th('processes', 'gpu', t('gpu'), true, gpuTop)
      ],
      ['auto', 150, 100, 120, 120, 100]);
  const groups = buildGroups(S.procs, S.q, S.me, S.appPids, S.gpuProcs);
  const [key, dir] = S.sort.processes;
  sortBy(groups, key, dir);
  S.groups = groups;
  const total = TOTAL_MEM();
  const mbps = (v) => esc(nf(v / 1048576, 1) + ' ' + t('units')[2] + t('perSec'));
  const gpuText = (v) => (hasGpu ? esc(pct(num(v), 1)) : '');
  const out = [];
  for (const section of sectionsOf(groups, S.appPids)) {
    if (!section.groups.length) continue;
    const title = t(section.key) + ' (' + nf(section.groups.length) + ')';
    out.push({h: SECTION_H, html: () => '<tr class="section"><td colspan="6">' + esc(title) + '</td></tr>'});
    for (const g of section.groups) {
      const many = g.pids.length > 1;
      const open = many && !!S.open[g.key];
      out.push({
        key: g.key,
        h: ROW_H,
        html: () => '<tr data-key="' + esc(g.key) + '" class="grp' + selMark(g.key) + '"><td title="' +
            esc(g.name) + '">' +
            nameParts((many ? '<button class="exp' + (open ? ' open' : '') + '" tabindex="-1">' +
                               rowIcon('chev') + '</button>' :
                              '<span class="exp-pad"></span>') +
                          ' ' + appTile(g.name, '55%', '45%', 'app') + ' ',
                      g.name, many ? ' <span class="muted">(' + esc(nf(g.pids.length)) + ')</span>' : '') +
            '</td><td>' + (many ? '' : stateCell(g.status)) + '</td>' +
            shadedCell(esc(pct(g.cpu, 1)), SHADE.cpu(g.cpu)) +
            shadedCell(esc(mb(g.mem)), SHADE.mem(g.mem, total)) +
            shadedCell(mbps(g.disk), SHADE.disk(g.disk)) +
            shadedCell(hasGpu ? esc(pct(g.gpu, 1)) : '', SHADE.gpu(g.gpu)) + '</tr>'
      });
      if (!open) continue;
      for (const p of sortBy(g.kids.slice(), 'cpu', -1)) {
        const k = 'p:' + p.pid;
        const cmd = p.cmd ? String(p.cmd) : String(p.name);
        out.push({
          key: k,
          h: ROW_H,
          html: () => '<tr data-key="' + k + '" class="child' + selMark(k) + '"><td title="' + esc(cmd) +
              '"><span class="mono">' + esc(cmd) + '</span></td><td>' + stateCell(p.status) + '</td>' +
              shadedCell(esc(pct(num(p.cpu), 1)), SHADE.cpu(num(p.cpu))) +
              shadedCell(esc(mb(p.mem)), SHADE.mem(num(p.mem), total)) + '<td class="num">' +
              mbps(num(p.readRate) + num(p.writeRate)) + '</td><td class="num">' +
              gpuText(S.gpuProcs[p.pid]) + '</td></tr>'
        });
      }
    }
  }
  setRows(table, out, emptyRow(6, 'noRows'));
};
