// The page's flows in headless Chromium at the window's usual size and at its minimum.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { SIZES, screenshotPath, startHarness } from './harness.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => {
  await harness?.stop();
});

const tag = (size) => `${size.width}x${size.height}`;

async function openHome(size, extra = '') {
  const session = await harness.newPage(`?mock=1&latency=20${extra}`, size);
  await session.page.locator('.news-card').nth(2).waitFor();
  await session.page.getByText('launcher v1.1.100').waitFor();
  return session;
}

const selectGame = (page, title) => page.getByRole('button', { name: new RegExp(title) }).click();
const calls = (page, cmd) =>
  page.evaluate((name) => window.__ironvaleMock.calls.filter((c) => c.cmd === name).map((c) => c.args), cmd);
const settled = (page) => page.waitForTimeout(260); // dialog animations end before a screenshot

for (const size of SIZES) {
  describe(`page at ${tag(size)}`, () => {
    it('fits: no overflow in the columns, whole member rows, a readable AutoLogin name', async () => {
      const { page, problems, close } = await openHome(size);
      await selectGame(page, 'CATA 4.3.4');
      await page.getByText('Thrallin', { exact: true }).first().waitFor();
      await page.locator('.member').nth(7).waitFor();
      const layout = await page.evaluate(() => {
        const left = document.querySelector('.column-left');
        const name = document.querySelector('.autologin-user');
        const list = document.querySelector('.member-list');
        const box = list.getBoundingClientRect();
        const cut = [...list.querySelectorAll('.member')].filter((row) => {
          const r = row.getBoundingClientRect();
          return r.top < box.bottom - 0.5 && r.bottom > box.bottom + 0.5;
        });
        return {
          page: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
          leftOverflow: left.scrollHeight - left.clientHeight,
          nameCut: name.scrollWidth > name.clientWidth,
          cutRows: cut.length,
        };
      });
      assert.deepEqual(layout.page, [size.width, size.height]);
      assert.equal(layout.leftOverflow, 0, 'left column overflows');
      assert.equal(layout.nameCut, false, 'AutoLogin name is cut');
      assert.equal(layout.cutRows, 0, 'a member row is cut in the middle');
      await page.screenshot({ path: screenshotPath(`flows-home-cata-${tag(size)}`) });
      assert.deepEqual(problems, []);
      await close();
    });

    it('opens and closes each dialog, by its button and by Escape', async () => {
      const { page, problems, close } = await openHome(size);
      const dialog = (name) => page.getByRole('dialog', { name });
      const cases = [
        ['Descargar cliente Pandaria', async () => { await selectGame(page, 'PANDARIA 5.4.8'); await page.getByRole('button', { name: 'DESCARGAR', exact: true }).click(); }, 'Cerrar'],
        ['Desinstalar juego', async () => { await selectGame(page, 'CATA 4.3.4'); await page.getByRole('button', { name: 'DESINSTALAR', exact: true }).click(); }, 'Cancelar'],
        ['Configuracion Vulkan', async () => { await selectGame(page, 'WOTLK 3.3.5A'); await page.getByRole('button', { name: 'Vulkan', exact: true }).click(); }, 'Cerrar'],
        ['Lista de cambios', async () => { await page.getByRole('button', { name: 'Lista de cambios' }).click(); }, 'Cerrar'],
        ['El launcher sigue activo', async () => { await page.getByRole('button', { name: 'Cerrar', exact: true }).click(); }, 'Entendido'],
      ];
      for (const [name, open, closeButton] of cases) {
        for (const how of ['button', 'Escape']) {
          await open();
          await dialog(name).waitFor();
          if (how === 'button') {
            await settled(page);
            await page.screenshot({ path: screenshotPath(`dialog-${name.split(' ')[0].toLowerCase()}-${tag(size)}`) });
            await dialog(name).getByRole('button', { name: closeButton, exact: true }).last().click();
          } else {
            await page.keyboard.press('Escape');
          }
          await dialog(name).waitFor({ state: 'detached' });
          // Deselect, so the next case starts from the same place.
          if (await page.locator('.game-item.selected').count()) await page.locator('.game-item.selected').click();
        }
      }
      // The login dialog: switch the saved login off, then JUGAR asks for one.
      await selectGame(page, 'CATA 4.3.4');
      await page.locator('.autologin-status').click();
      await page.locator('.autologin-status').waitFor({ state: 'detached' });
      for (const how of ['button', 'Escape']) {
        await page.getByRole('button', { name: 'JUGAR', exact: true }).click();
        await dialog('Entrar al juego').waitFor();
        assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('placeholder')), 'Cuenta del juego');
        if (how === 'button') {
          await settled(page);
          await page.screenshot({ path: screenshotPath(`dialog-login-${tag(size)}`) });
          await dialog('Entrar al juego').getByRole('button', { name: 'Cancelar' }).click();
        } else {
          await page.keyboard.press('Escape');
        }
        await dialog('Entrar al juego').waitFor({ state: 'detached' });
      }
      // Enter submits once the rules allow it; the launch goes to the tray first.
      await page.getByRole('button', { name: 'JUGAR', exact: true }).click();
      await page.getByPlaceholder('Cuenta del juego').fill('Thrallin');
      await page.getByPlaceholder('Contraseña del juego').fill('secreto');
      await page.keyboard.press('Enter');
      await dialog('Entrar al juego').waitFor({ state: 'detached' });
      const play = await calls(page, 'play_game');
      assert.equal(play.length, 1);
      assert.deepEqual(play[0].login, { username: 'Thrallin', password: 'secreto', remember: false, useSaved: false });
      assert.deepEqual(problems, []);
      await close();
    });
  });
}

describe('downloads in the browser', () => {
  it('a full install with progress to the end: the game then reads LISTO PARA JUGAR', async () => {
    const { page, problems, close } = await openHome(SIZES[0], '&rate=3000000');
    await selectGame(page, 'WOTLK 3.3.5A');
    await page.getByRole('button', { name: 'DESCARGAR', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Descargar cliente WotLK' });
    await dialog.getByRole('button', { name: 'INICIAR DESCARGA' }).click();
    const banner = page.getByTestId('download-banner');
    await banner.waitFor();
    await banner.getByText('CLIENTE WOTLK').waitFor();
    await page.screenshot({ path: screenshotPath('banner-running') });
    // Speed and time left appear once there is enough data.
    await banner.getByTestId('download-rate').waitFor({ timeout: 8000 });
    await page.screenshot({ path: screenshotPath('banner-running-rate') });
    await banner.getByRole('button', { name: 'Pausar descarga' }).click();
    await banner.getByText('Descarga pausada').waitFor();
    await banner.getByText('Pausada', { exact: true }).waitFor();
    assert.equal(await banner.getByTestId('download-rate').count(), 0);
    await page.screenshot({ path: screenshotPath('banner-paused') });
    await banner.getByRole('button', { name: 'Reanudar descarga' }).click();
    await banner.waitFor({ state: 'detached', timeout: 60_000 });
    const wotlk = page.getByRole('button', { name: /WOTLK 3.3.5A/ });
    await wotlk.getByText('LISTO PARA JUGAR').waitFor();
    await page.getByRole('button', { name: 'DESINSTALAR', exact: true }).waitFor();
    const start = await calls(page, 'start_download');
    assert.equal(start.length, 1);
    assert.match(start[0].targetDir, /Wotlk$/);
    assert.deepEqual(
      (await calls(page, 'set_config_value')).find((a) => a.key === 'wotlkGamePath')?.value,
      start[0].targetDir,
    );
    await page.screenshot({ path: screenshotPath('install-finished') });

    // And out again: uninstall empties the client.
    await page.getByRole('button', { name: 'DESINSTALAR', exact: true }).click();
    await page.getByRole('button', { name: 'DESINSTALAR JUEGO' }).click();
    await wotlk.getByText('NO INSTALADO').waitFor();
    assert.deepEqual(problems, []);
    await close();
  });

  it('cancel: the banner goes without an error; a failure keeps the banner red without buttons', async () => {
    const { page, problems, close } = await openHome(SIZES[1], '&rate=200000');
    await selectGame(page, 'PANDARIA 5.4.8');
    await page.getByRole('button', { name: 'DESCARGAR', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Descargar cliente Pandaria' });
    await dialog.getByRole('button', { name: 'INICIAR DESCARGA' }).click();
    const banner = page.getByTestId('download-banner');
    await banner.getByText('CLIENTE PANDARIA').waitFor();
    await page.screenshot({ path: screenshotPath('banner-running-min') });
    await banner.getByRole('button', { name: 'Cancelar descarga' }).click();
    await banner.waitFor({ state: 'detached' });
    assert.equal(await page.locator('[role="alert"]').count(), 0);

    // A job that is slow to report, then fails: the stand-in's next start says nothing for a
    // while (the banner is preparing), then reports a failure.
    await page.evaluate(() => {
      const shell = window.__ironvaleMock;
      shell.on('start_download', () => {
        setTimeout(() => shell.emit('download-progress', { currentFile: 1, totalFiles: 3, filePath: 'Wow.exe', downloadedBytes: 400, totalBytes: 1000, done: false, error: null }), 1500);
        setTimeout(() => shell.emit('download-progress', { currentFile: 1, totalFiles: 3, filePath: 'Wow.exe', downloadedBytes: 0, totalBytes: 0, done: true, error: 'No se pudo escribir Wow.exe: disco lleno' }), 1600);
        return null;
      });
    });
    await page.getByRole('button', { name: 'DESCARGAR', exact: true }).click();
    await dialog.getByRole('button', { name: 'INICIAR DESCARGA' }).click();
    await banner.getByText('Preparando descarga').waitFor();
    await page.screenshot({ path: screenshotPath('banner-preparing-min') });
    await banner.getByText('No se pudo escribir Wow.exe: disco lleno').waitFor();
    assert.equal(await banner.getByRole('button').count(), 0);
    assert.match(await banner.getAttribute('class'), /failed/);
    await page.screenshot({ path: screenshotPath('banner-failed-min') });
    assert.ok((await calls(page, 'restore_from_tray')).length >= 1);
    assert.deepEqual(problems, []);
    await close();
  });
});

describe('tray card in the browser', () => {
  const payload = (extra) => ({ currentFile: 2, totalFiles: 4, filePath: 'Data/common.MPQ', downloadedBytes: 600, totalBytes: 1000, done: false, error: null, ...extra });

  it('follows a download: running, failed in red, gone when a later one finishes', async () => {
    const { page, problems, close } = await harness.newPage('?mock=1&tray=1', { width: 330, height: 118 });
    await page.getByTestId('tray-page').waitFor();
    assert.equal(await page.getByTestId('tray-card').count(), 0);
    const emit = (p) => page.evaluate((value) => window.__ironvaleMock.emit('download-progress', value), p);
    await emit(payload({}));
    const card = page.getByTestId('tray-card');
    await card.getByText('60%').waitFor();
    await card.getByText('Data/common.MPQ').waitFor();
    await page.screenshot({ path: screenshotPath('tray-running'), omitBackground: true });
    await emit(payload({ done: true, error: 'Descarga cancelada por el usuario.', downloadedBytes: 0, totalBytes: 0 }));
    await card.getByText('Descarga cancelada por el usuario.').waitFor();
    assert.match(await card.getAttribute('class'), /failed/);
    await page.screenshot({ path: screenshotPath('tray-failed'), omitBackground: true });
    await emit(payload({}));
    await emit(payload({ currentFile: 4, filePath: 'Descarga finalizada', downloadedBytes: 1, totalBytes: 1, done: true }));
    await card.waitFor({ state: 'detached' });
    await page.waitForFunction(() => window.__ironvaleMock.calls.some((c) => c.cmd === 'hide_tray_status'));
    assert.deepEqual(problems, []);
    await close();
  });
});

describe('outside the launcher', () => {
  it('without a native bridge and without ?mock=1 the page says so and shows no sample data', async () => {
    const { page, close } = await harness.newPage('');
    await page.getByText('No se encontro el launcher').waitFor();
    assert.equal(await page.locator('.news-card').count(), 0);
    assert.equal(await page.evaluate(() => 'createDemoShell' in window || '__ironvaleMock' in window), false);
    await page.screenshot({ path: screenshotPath('no-shell') });
    await close();
  });
});
