// Makes every catalogue query of the fake shell answer with `api["GET /api/launcher/catalog"]`,
// whatever its query keys.
export function answerCatalog(shell, api) {
  const invoke = window.__shell.invoke;
  window.__shell.invoke = (command, args) =>
    command === 'api' && String(args.path).startsWith('/api/launcher/catalog')
      ? (shell.calls.push({ command, args }), Promise.resolve(api['GET /api/launcher/catalog']))
      : invoke(command, args);
}
