import { NativeBridge, type EventHandler, type Unsubscribe } from './bridge';
import { createCommands, type Commands } from './commands';

export { NativeBridge, NativeError, connectShell } from './bridge';
export type { Transport, Unsubscribe, EventHandler } from './bridge';
export type { Commands } from './commands';

/** Window operations travel on the same channel under a prefix the command table never uses. */
export const WINDOW_MESSAGES = {
  startDrag: 'window:start_drag',
  toggleMaximize: 'window:toggle_maximize',
  close: 'window:close',
  appVersion: 'window:app_version',
  closeRequested: 'window:close-requested',
} as const;

export const DOWNLOAD_PROGRESS_EVENT = 'download-progress';

export interface WindowOps {
  startDrag(): Promise<void>;
  toggleMaximize(): Promise<void>;
  /** Only asks for the close; the shell decides (it hides the launcher to the tray). */
  close(): Promise<void>;
  appVersion(): Promise<string>;
  onCloseRequested(handler: () => void): Unsubscribe;
}

export interface Native {
  commands: Commands;
  listen(event: string, handler: EventHandler): Unsubscribe;
  window: WindowOps;
}

export function createNative(bridge: NativeBridge): Native {
  const invoke = <T,>(cmd: string, args: Record<string, unknown> = {}) => bridge.invoke<T>(cmd, args);
  const op = (name: string) => async () => {
    await invoke<unknown>(name);
  };
  return {
    commands: createCommands(invoke),
    listen: (event, handler) => bridge.listen(event, handler),
    window: {
      startDrag: op(WINDOW_MESSAGES.startDrag),
      toggleMaximize: op(WINDOW_MESSAGES.toggleMaximize),
      close: op(WINDOW_MESSAGES.close),
      appVersion: async () => {
        const version = await invoke<unknown>(WINDOW_MESSAGES.appVersion);
        return typeof version === 'string' ? version : '';
      },
      onCloseRequested: (handler) => bridge.listen(WINDOW_MESSAGES.closeRequested, () => handler()),
    },
  };
}

/** Message of a rejection as the player should read it, or the action's own fallback text. */
export function errorText(reason: unknown, fallback: string): string {
  if (reason instanceof Error) return reason.message || fallback;
  if (typeof reason === 'string') return reason || fallback;
  if (reason === null || reason === undefined) return fallback;
  const text = String(reason);
  return text || fallback;
}
