import { describe, expect, it, vi } from 'vitest';
import { NativeBridge, NativeError, connectShell } from './bridge';
import { createNative } from './index';
import { errorText } from './index';

function recordingBridge() {
  const sent: { id: number; cmd: string; args: Record<string, unknown> }[] = [];
  const bridge = new NativeBridge({ post: (text) => sent.push(JSON.parse(text)) });
  return { bridge, sent };
}

describe('NativeBridge', () => {
  it('matches replies to their requests by id, whatever the order', async () => {
    const { bridge, sent } = recordingBridge();
    const first = bridge.invoke('get_config', {});
    const second = bridge.invoke('get_launcher_dir');
    expect(sent.map((m) => [m.id, m.cmd, m.args])).toEqual([
      [1, 'get_config', {}],
      [2, 'get_launcher_dir', {}],
    ]);
    bridge.receive({ id: 2, ok: true, value: 'C:\\Launcher' });
    bridge.receive({ id: 1, ok: true, value: { apiBaseUrl: '' } });
    await expect(second).resolves.toBe('C:\\Launcher');
    await expect(first).resolves.toEqual({ apiBaseUrl: '' });
  });

  it('rejects with the native error text unchanged, and resolves unit results as null', async () => {
    const { bridge } = recordingBridge();
    const failing = bridge.invoke('set_config_value', { key: 'x' });
    const unit = bridge.invoke('open_url', { url: 'https://example.test' });
    bridge.receive({ id: 1, ok: false, error: 'command set_config_value missing required key value' });
    bridge.receive({ id: 2, ok: true });
    await expect(failing).rejects.toThrow(new NativeError('command set_config_value missing required key value'));
    await expect(unit).resolves.toBeNull();
  });

  it('accepts messages as JSON text and ignores replies it did not ask for', async () => {
    const { bridge } = recordingBridge();
    const call = bridge.invoke('get_launcher_dir');
    bridge.receive('not json at all');
    bridge.receive({ id: 99, ok: true, value: 'stray' });
    bridge.receive(JSON.stringify({ id: 1, ok: true, value: 'D:\\' }));
    bridge.receive({ id: 1, ok: true, value: 'second answer is dropped' });
    await expect(call).resolves.toBe('D:\\');
  });

  it('rejects at once when the channel refuses the message', async () => {
    const bridge = new NativeBridge({
      post: () => {
        throw new Error('channel closed');
      },
    });
    await expect(bridge.invoke('get_config')).rejects.toThrow('channel closed');
  });

  it('delivers events to every listener until it unsubscribes, even when one of them throws', () => {
    const { bridge } = recordingBridge();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const seen: unknown[] = [];
    bridge.listen('download-progress', () => {
      throw new Error('broken listener');
    });
    const stop = bridge.listen('download-progress', (payload) => seen.push(payload));
    bridge.receive({ event: 'download-progress', payload: { currentFile: 1 } });
    stop();
    bridge.receive({ event: 'download-progress', payload: { currentFile: 2 } });
    bridge.receive({ event: 'other', payload: 3 });
    expect(seen).toEqual([{ currentFile: 1 }]);
    expect(errors).toHaveBeenCalled();
  });
});

describe('connectShell', () => {
  it('uses the WebKitGTK handler and exposes the receive hook the shell calls', async () => {
    const posted: string[] = [];
    const win = { webkit: { messageHandlers: { ironvale: { postMessage: (t: string) => posted.push(t) } } } };
    const bridge = connectShell(win as unknown as Window)!;
    const call = bridge.invoke('get_launcher_dir');
    expect(JSON.parse(posted[0]!)).toEqual({ id: 1, cmd: 'get_launcher_dir', args: {} });
    (win as unknown as { __ironvale: { receive(m: unknown): void } }).__ironvale.receive({ id: 1, ok: true, value: 'x' });
    await expect(call).resolves.toBe('x');
  });

  it('uses WebView2 web messages in both directions', async () => {
    const posted: string[] = [];
    let onMessage: ((event: { data: unknown }) => void) | undefined;
    const win = {
      chrome: {
        webview: {
          postMessage: (t: string) => posted.push(t),
          addEventListener: (_: string, listener: (event: { data: unknown }) => void) => {
            onMessage = listener;
          },
        },
      },
    };
    const native = createNative(connectShell(win as unknown as Window)!);
    const version = native.window.appVersion();
    expect(JSON.parse(posted[0]!)).toMatchObject({ cmd: 'window:app_version' });
    onMessage!({ data: { id: 1, ok: true, value: '1.1.100' } });
    await expect(version).resolves.toBe('1.1.100');
  });

  it('finds no shell in a plain browser', () => {
    expect(connectShell({} as Window)).toBeNull();
  });
});

describe('errorText', () => {
  it.each([
    [new Error('Sin espacio en disco'), 'Sin espacio en disco'],
    ['HTTP 503 Service Unavailable', 'HTTP 503 Service Unavailable'],
    [new Error(''), 'fallback'],
    ['', 'fallback'],
    [undefined, 'fallback'],
    [42, '42'],
  ])('%o reads %o', (reason, expected) => {
    expect(errorText(reason, 'fallback')).toBe(expected);
  });
});
