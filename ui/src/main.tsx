import { render } from 'preact';
import { App } from './app/App';
import { connectShell, createNative, type Native } from './native';
import { DEPLOYMENT } from './native/deployment';
import { createLauncher } from './state/launcher';
import './styles/app.css';

async function connect(params: URLSearchParams): Promise<Native> {
  const bridge = params.get('mock') === '1' ? null : connectShell(window);
  if (bridge) return createNative(bridge);
  // Outside the launcher's own window (a developer's browser, the page tests) the page talks
  // to a scripted stand-in instead; it is loaded only then.
  const { createDemoShell } = await import('./mock/demo-shell');
  return createDemoShell(params).native;
}

async function start(): Promise<void> {
  const params = new URLSearchParams(window.location.search);
  const tray = params.get('tray') === '1';
  document.documentElement.classList.toggle('tray-mode', tray);
  const native = await connect(params);
  const root = document.getElementById('root')!;
  if (tray) {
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
