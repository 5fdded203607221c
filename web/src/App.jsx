// The root component. The frame and its screens mount here.
export function App() {
  return <div class="app-frame" />;
}
