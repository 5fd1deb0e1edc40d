// Placeholder for the System Monitor page script: it only marks the page as loaded.
document.documentElement.dataset.ready = "1";
