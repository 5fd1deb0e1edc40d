// ---- refresh loop

function tick() {
  if (S.busy) return Promise.resolve();
  S.busy = true;
  return Promise.all([call('sysmon_snapshot'), call('sysmon_processes')])
      .then(
          ([snap, reply]) => {
            takeSample(S, snap, reply, performance.now());
            accumulateUsage();
            call('sysmon_gpus').then((r) => takeGpus(S, r), () => {});
            const now = Date.now();
            if (!S.appsAt || now - S.appsAt > 5000) {
              S.appsAt = now;
              call('sysmon_app_windows')
                  .then(
                      (r) => (S.appPids = new Set(r && Array.isArray(r.pids) ? r.pids : [])),
                      () => {},
                  );
            }
            render();
          },
          (e) => toast(errorText(e)),
          )
      .catch((e) => console.error(e))
      .finally(() => {
        S.busy = false;
      });
}

function schedule() {
  clearInterval(S.timer);
  S.timer = 0;
  const ms = SPEEDS[S.speed];
  if (ms) S.timer = setInterval(() => document.visibilityState !== 'hidden' && tick(), ms);
}

