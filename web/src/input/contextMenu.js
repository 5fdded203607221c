// The browser's context menu is kept only where it helps: on text inputs and text areas.
export function keepsContextMenu(target) {
  return target?.tagName === 'INPUT' || target?.tagName === 'TEXTAREA';
}

export function installContextMenuRule() {
  document.addEventListener('contextmenu', (event) => {
    if (!keepsContextMenu(event.target)) event.preventDefault();
  });
}
