import { describe, expect, it } from 'vitest';
import type { ClientManifest } from '../state/api-types';
import type { DownloadProgress } from '../native/types';
import { createRateMeter, formatSpeed, formatTimeLeft } from './rate';
import { buildRepairFileList, progressPercent, readProgress, repairFileCount } from './rules';

const p = (currentFile: number, totalFiles: number, downloadedBytes: number, totalBytes: number): DownloadProgress => ({
  currentFile,
  totalFiles,
  filePath: 'Data/x.MPQ',
  downloadedBytes,
  totalBytes,
  done: false,
  error: null,
});

describe('progressPercent', () => {
  it.each([
    ['no progress', null, 0],
    ['bytes of the current file', p(1, 4, 250, 1000), 25],
    ['rounded to the nearest', p(1, 4, 1005, 2000), 50],
    ['never above 100', p(1, 1, 5000, 1000), 100],
    ['files when totalBytes is 0', p(3, 4, 0, 0), 75],
    ['files when there are none', p(0, 0, 0, 0), 0],
    ['one of three files', p(1, 3, 7, 0), 33],
  ])('%s', (_, progress, percent) => {
    expect(progressPercent(progress)).toBe(percent);
  });
});

describe('readProgress', () => {
  it.each([
    ['null', null, null],
    ['a list', [1, 2], null],
    ['a text', 'done', null],
  ])('refuses %s', (_, payload, expected) => {
    expect(readProgress(payload)).toBe(expected);
  });

  it('reads damaged members as nothing instead of failing', () => {
    expect(
      readProgress({ currentFile: -1, totalFiles: 'x', filePath: { a: 1 }, downloadedBytes: Infinity, done: 'yes', error: 42 }),
    ).toEqual({ currentFile: 0, totalFiles: 0, filePath: '', downloadedBytes: 0, totalBytes: 0, done: false, error: null });
    expect(readProgress({ done: true, error: 'Descarga cancelada por el usuario.' })?.error).toBe(
      'Descarga cancelada por el usuario.',
    );
  });
});

describe('buildRepairFileList', () => {
  const file = (path: string, from: string) => ({ path, url: `https://f.test/${from}/${path}`, sha256: from });
  const manifest: ClientManifest = {
    version: '1',
    baseFiles: [file('Wow.exe', 'base'), file('Data/common.MPQ', 'base'), file('Data/esES/x.MPQ', 'base')],
    locales: [
      { code: 'esES', name: 'es', files: [file('Data/esES/x.MPQ', 'esES'), file('Data/shared.MPQ', 'esES')] },
      { code: 'esMX', name: 'mx', files: [file('Data/shared.MPQ', 'esMX')] },
    ],
  };

  it.each([
    [
      'a data file twice and the executable: two files, only the executable forced',
      ['Data/common.MPQ', 'Data/common.MPQ'],
      [['Data/common.MPQ', 'base', false], ['Wow.exe', 'base', true]],
    ],
    [
      'a file in several locales comes from the first locale; locales before base files',
      ['Data/shared.MPQ', 'Data/esES/x.MPQ'],
      [['Data/shared.MPQ', 'esES', false], ['Data/esES/x.MPQ', 'esES', false], ['Wow.exe', 'base', true]],
    ],
    ['nothing missing still repairs the executable', [], [['Wow.exe', 'base', true]]],
    ['paths compare exactly: another case is not the same file', ['data/common.mpq'], [['Wow.exe', 'base', true]]],
  ])('%s', (_, missing, expected) => {
    const files = buildRepairFileList(manifest, missing);
    expect(files.map((f) => [f.path, f.sha256, f.force])).toEqual(expected);
    // Members beyond path and url pass through untouched.
    expect(files.every((f) => typeof f.url === 'string')).toBe(true);
  });

  it('counts the files a repair must send, so a manifest that lacks one is noticed', () => {
    expect(repairFileCount(['a', 'a', 'Wow.exe'])).toBe(2);
    expect(buildRepairFileList(manifest, ['Data/gone.MPQ'])).toHaveLength(1);
    expect(repairFileCount(['Data/gone.MPQ'])).toBe(2);
  });

  it('skips manifest entries that are not objects', () => {
    const damaged = { version: '1', baseFiles: [null, 7, file('Wow.exe', 'base')], locales: [null, { code: 'x', files: [null] }] };
    expect(buildRepairFileList(damaged as unknown as ClientManifest, [])).toHaveLength(1);
  });
});

describe('speed and time left', () => {
  it('follows a scripted series: hidden at first, smoothed, counting only arriving bytes', () => {
    const meter = createRateMeter([4_000_000, 2_000_000]);
    const at = (seconds: number, progress: DownloadProgress) => meter.update(progress, seconds * 1000);
    // A resumed file starts at its offset: those bytes are not a speed.
    expect(at(0, p(1, 2, 1_000_000, 4_000_000))).toBeNull();
    expect(at(0.5, p(1, 2, 1_500_000, 4_000_000))).toBeNull();
    expect(at(1, p(1, 2, 2_000_000, 4_000_000))).toBeNull(); // one second gathered: not enough yet
    const shown = at(2, p(1, 2, 3_000_000, 4_000_000));
    expect(shown?.bytesPerSecond).toBeCloseTo(1_000_000);
    // 1 MB left of this file and 2 MB of the next at 1 MB/s.
    expect(shown?.secondsLeft).toBe(3);

    // The speed doubles: the figure moves towards it, not all the way at once.
    const faster = at(3, p(2, 2, 0, 2_000_000));
    const after = at(4, p(2, 2, 2_000_000, 2_000_000));
    expect(faster?.bytesPerSecond).toBeCloseTo(1_000_000); // the new file's first figure counts nothing
    expect(after!.bytesPerSecond).toBeGreaterThan(1_000_000);
    expect(after!.bytesPerSecond).toBeLessThan(2_000_000);
    expect(after!.secondsLeft).toBe(0);
  });

  it('starts afresh after a silence such as a pause, and forgets everything at the end', () => {
    const meter = createRateMeter();
    meter.update(p(1, 1, 0, 10_000_000), 0);
    meter.update(p(1, 1, 1_000_000, 10_000_000), 1000);
    const before = meter.update(p(1, 1, 2_000_000, 10_000_000), 2000)!;
    expect(before.bytesPerSecond).toBeCloseTo(1_000_000);
    // Sixty seconds paused, then the transfer goes on: the pause is not counted as slowness.
    meter.update(p(1, 1, 2_100_000, 10_000_000), 62_000);
    const later = meter.update(p(1, 1, 3_100_000, 10_000_000), 63_000)!;
    expect(later.bytesPerSecond).toBeCloseTo(1_000_000);
    expect(meter.update({ ...p(1, 1, 1, 1), done: true }, 64_000)).toBeNull();
  });

  it('sizes later files it does not know by the ones it has seen, and has no estimate before', () => {
    const meter = createRateMeter();
    meter.update(p(1, 3, 0, 0), 0);
    meter.update(p(1, 3, 1000, 0), 1000);
    expect(meter.update(p(1, 3, 2000, 0), 2000)?.secondsLeft).toBeNull(); // size of this file unknown
    meter.update(p(1, 3, 3000, 3000), 3000);
    const estimate = meter.update(p(2, 3, 1000, 3000), 4000)!;
    expect(estimate.secondsLeft).not.toBeNull();
  });

  it.each([
    [999, '999 B/s'],
    [1_500, '1,5 KB/s'],
    [2_400_000, '2,4 MB/s'],
    [45_000_000, '45 MB/s'],
  ])('speed %d reads %s', (speed, text) => {
    expect(formatSpeed(speed)).toBe(text);
  });

  it.each([
    [0.2, 'quedan 1 s'],
    [42, 'quedan 42 s'],
    [600, 'quedan 10 min'],
    [3_900, 'quedan 1 h 05 min'],
  ])('%d s reads %s', (seconds, text) => {
    expect(formatTimeLeft(seconds)).toBe(text);
  });
});
