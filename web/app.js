// Placeholder for the System Monitor page script: it marks the page as loaded and tells the shell the
// page is ready, so the splash gives way. The main window is still hidden then, so nothing here may
// wait for a frame to be drawn.
(function () {
  function report_ready() {
    document.documentElement.dataset.ready = "1";
    var ipc = window.__VL_IPC__;
    if (!ipc || typeof ipc.invoke !== "function") return;
    try {
      Promise.resolve(ipc.invoke("velto_app_ready")).catch(function () {});
    } catch (e) {
      // The shell shows the page after its time limit all the same.
    }
  }
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", report_ready, { once: true });
  } else {
    report_ready();
  }
})();
