import { NativeBridge } from './bridge';
import { createNative, type Native } from './index';

export type MockHandler = (args: Record<string, unknown>) => unknown;

export interface MockCall {
  cmd: string;
  args: Record<string, unknown>;
}

/**
 * Stands in for the native shell: answers commands from a script of handlers and sends
 * events on demand. Used by the tests and by the browser preview.
 */
export class MockShell {
  readonly calls: MockCall[] = [];
  readonly bridge: NativeBridge;
  readonly native: Native;
  private readonly handlers = new Map<string, MockHandler>();

  constructor(handlers: Record<string, MockHandler> = {}, private readonly latencyMs = 0) {
    for (const [cmd, handler] of Object.entries(handlers)) this.handlers.set(cmd, handler);
    this.bridge = new NativeBridge({ post: (text) => this.handle(text) });
    this.native = createNative(this.bridge);
  }

  on(cmd: string, handler: MockHandler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  emit(event: string, payload?: unknown): void {
    this.bridge.receive({ event, payload });
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  }

  private handle(text: string): void {
    const request = JSON.parse(text) as { id: number; cmd: string; args: Record<string, unknown> };
    this.calls.push({ cmd: request.cmd, args: request.args });
    const handler = this.handlers.get(request.cmd);
    const answer = async () => {
      if (!handler) throw `Command ${request.cmd} not found`;
      return handler(request.args);
    };
    const reply = () =>
      answer().then(
        (value) => this.bridge.receive({ id: request.id, ok: true, value: value ?? null }),
        (error: unknown) =>
          this.bridge.receive({
            id: request.id,
            ok: false,
            error: error instanceof Error ? error.message : String(error),
          }),
      );
    if (this.latencyMs > 0) setTimeout(reply, this.latencyMs);
    else void Promise.resolve().then(reply);
  }
}
