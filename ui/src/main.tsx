// The shared theme first: feature stylesheets, pulled in by their components, build on it.
import './styles/app.css';
import { render } from 'preact';
import { App } from './app/App';
import { NoShellScreen } from './app/CrashScreen';
import { connectShell, createNative, type Native } from './native';
import { DEPLOYMENT } from './native/deployment';
import { createLauncher } from './state/launcher';

async function connect(params: URLSearchParams): Promise<Native | null> {
  // The sample stand-in answers only when asked for by name (the preview, the page tests);
  // it is a chunk of its own that the launcher's window never loads.
  if (params.get('mock') === '1') {
    const { createDemoShell } = await import('./mock/demo-shell');
    return createDemoShell(params).native;
  }
  const bridge = connectShell(window);
  return bridge ? createNative(bridge) : null;
}

async function start(): Promise<void> {
  const params = new URLSearchParams(window.location.search);
  const tray = params.get('tray') === '1';
  document.documentElement.classList.toggle('tray-mode', tray);
  const native = await connect(params);
  const root = document.getElementById('root')!;
  if (!native) {
    render(<NoShellScreen />, root);
  } else if (tray) {
    render(<App mode="tray" native={native} />, root);
  } else {
    const launcher = createLauncher({ native, deployment: DEPLOYMENT, storage: safeStorage() });
    render(<App mode="main" launcher={launcher} />, root);
  }
}

function safeStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

void start();
