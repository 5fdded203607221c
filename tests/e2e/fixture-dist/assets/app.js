// Stand-in page for builds without the web interface: a title bar and a greeting.
const root = document.getElementById('app');
root.innerHTML =
  '<header data-drag-region><img src="/icon.svg" alt=""><span>Parlune</span>' +
  '<button id="close">✕</button></header><main><h1>Parlune</h1><p id="label"></p></main>';
document.getElementById('label').textContent = `window ${window.__shell ? window.__shell.label : '?'}`;
document.getElementById('close').addEventListener('click', () => window.__shell.invoke('plugin:window|close'));
