/**
 * Page side of the native bridge: requests carry an id and get exactly one reply
 * ({id, ok, value} or {id, ok: false, error}); events arrive as {event, payload}.
 */

export type Unsubscribe = () => void;
export type EventHandler = (payload: unknown) => void;

/** Carries a message to the native side. Replies and events come back through `receive`. */
export interface Transport {
  post(text: string): void;
}

/** A native rejection: its message is the launcher's own error text, unchanged. */
export class NativeError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'NativeError';
  }
}

interface Pending {
  resolve(value: unknown): void;
  reject(reason: Error): void;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export class NativeBridge {
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private readonly handlers = new Map<string, Set<EventHandler>>();

  constructor(private readonly transport: Transport) {}

  invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    const id = this.nextId++;
    return new Promise<T>((resolve, reject) => {
      this.pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
      try {
        this.transport.post(JSON.stringify({ id, cmd, args }));
      } catch (error) {
        this.pending.delete(id);
        reject(error instanceof Error ? error : new NativeError(String(error)));
      }
    });
  }

  listen(event: string, handler: EventHandler): Unsubscribe {
    let set = this.handlers.get(event);
    if (!set) {
      set = new Set();
      this.handlers.set(event, set);
    }
    set.add(handler);
    return () => {
      set.delete(handler);
    };
  }

  /** Entry point for everything the native side sends. Accepts the message as object or JSON text. */
  receive(message: unknown): void {
    let data = message;
    if (typeof data === 'string') {
      try {
        data = JSON.parse(data);
      } catch {
        return;
      }
    }
    if (!isRecord(data)) return;

    if (typeof data.event === 'string') {
      const set = this.handlers.get(data.event);
      if (!set) return;
      // A handler may unsubscribe while we iterate; a throwing handler must not starve the others.
      for (const handler of [...set]) {
        try {
          handler(data.payload);
        } catch (error) {
          console.error(error);
        }
      }
      return;
    }

    if (typeof data.id !== 'number') return;
    const pending = this.pending.get(data.id);
    if (!pending) return;
    this.pending.delete(data.id);
    if (data.ok === true) {
      pending.resolve(data.value === undefined ? null : data.value);
    } else {
      pending.reject(new NativeError(typeof data.error === 'string' ? data.error : String(data.error)));
    }
  }
}

interface ShellWindow {
  webkit?: { messageHandlers?: { ironvale?: { postMessage(text: string): void } } };
  chrome?: {
    webview?: {
      postMessage(text: string): void;
      addEventListener(type: 'message', listener: (event: { data: unknown }) => void): void;
    };
  };
  __ironvale?: { receive(message: unknown): void };
}

/**
 * Finds the engine's message channel (WebKitGTK script handler or WebView2 web messages)
 * and connects a bridge to it; null when the page runs outside both shells.
 */
export function connectShell(win: Window): NativeBridge | null {
  const shell = win as unknown as ShellWindow;
  const webkitHandler = shell.webkit?.messageHandlers?.ironvale;
  const webview = shell.chrome?.webview;
  let bridge: NativeBridge;
  if (webkitHandler) {
    bridge = new NativeBridge({ post: (text) => webkitHandler.postMessage(text) });
  } else if (webview) {
    bridge = new NativeBridge({ post: (text) => webview.postMessage(text) });
    webview.addEventListener('message', (event) => bridge.receive(event.data));
  } else {
    return null;
  }
  shell.__ironvale = { receive: (message) => bridge.receive(message) };
  return bridge;
}
