// The users view: processes grouped by user.

function userGroups(procs, q) {
  const byName = new Map();
  for (const p of procs) {
    if (!p || !matches(p, q)) continue;
    const name = typeof p.user === 'string' && p.user !== '' ? p.user : t('none');
    let g = byName.get(name);
    if (!g) {
      g = {key: 'u:' + name, name, count: 0, cpu: 0, mem: 0, disk: 0, pids: [], kids: []};
      byName.set(name, g);
    }
    g.count++;
    g.cpu += num(p.cpu);
    g.mem += num(p.mem);
    g.disk += num(p.readRate) + num(p.writeRate);
    g.pids.push(p.pid);
    g.kids.push(p);
  }
  return [...byName.values()];
}

RENDER.users = () => {
  if (!S.lastAt) return;
  const table = $('tUsers');
  const totals = machineTotals();
  setHead(
      table,
      [
        th('users', 'name', t('user')), th('users', 'count', t('count'), true),
        th('users', 'cpu', t('cpu'), true, totals.cpu), th('users', 'mem', t('memory'), true, totals.mem),
        th('users', 'disk', t('disk'), true)
      ],
      ['auto', 130, 120, 140, 140]);
  const groups = userGroups(S.procs, S.q);
  const [key, dir] = S.sort.users;
  sortBy(groups, key, dir);
  S.userGroups = groups;
  const total = TOTAL_MEM();
  const out = [];
  for (const g of groups) {
    const open = !!S.open[g.key];
    out.push({
      key: g.key,
      h: ROW_H,
      html: () => '<tr data-key="' + esc(g.key) + '" class="grp' + selMark(g.key) + '"><td title="' +
          esc(g.name) + '">' +
          nameParts('<button class="exp' + (open ? ' open' : '') + '" tabindex="-1">' + rowIcon('chev') +
                        '</button> ' + appTile(g.name, '45%', '42%', 'users') + ' ',
                    g.name,
                    S.me != null && g.name === S.me ?
                        ' <span class="muted">(' + esc(t('yours')) + ')</span>' :
                        '') +
          '</td><td class="num">' + esc(nf(g.count)) + '</td>' +
          shadedCell(esc(pct(g.cpu, 1)), SHADE.cpu(g.cpu)) +
          shadedCell(esc(mb(g.mem)), SHADE.userMem(g.mem, total)) + '<td class="num">' + esc(rate(g.disk)) +
          '</td></tr>'
    });
    if (!open) continue;
    for (const p of sortBy(g.kids.slice(), 'cpu', -1).slice(0, 400)) {
      const k = 'p:' + p.pid;
      out.push({
        key: k,
        h: ROW_H,
        html: () => '<tr data-key="' + k + '" class="child' + selMark(k) + '"><td>' +
            nameParts('', p.name, ' <span class="muted">' + esc(nf(p.pid)) + '</span>') +
            '</td><td></td><td class="num">' + esc(pct(num(p.cpu), 1)) + '</td><td class="num">' +
            esc(mb(p.mem)) + '</td><td class="num">' + esc(rate(num(p.readRate) + num(p.writeRate))) +
            '</td></tr>'
      });
    }
  }
  setRows(table, out, emptyRow(5, 'noRows'));
};
