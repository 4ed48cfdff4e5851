// The built page in headless Chromium at the window's size, driven by the scripted native side.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { screenshotPath, startHarness } from './harness.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => {
  await harness?.stop();
});

async function openHome() {
  const session = await harness.newPage('?mock=1');
  const { page } = session;
  await page.locator('.news-card').nth(2).waitFor();
  await page.locator('[data-testid="realm-row"]').nth(3).waitFor();
  await page.getByText('launcher v1.1.100').waitFor();
  return session;
}

const calls = (page, cmd) =>
  page.evaluate((name) => window.__ironvaleMock.calls.filter((c) => c.cmd === name).map((c) => c.args), cmd);

async function shownHero(page) {
  // Wait for the fade to finish so the screenshot shows one picture.
  await page.waitForFunction(() => {
    const shown = document.querySelector('.hero-image.shown');
    return shown && getComputedStyle(shown).opacity === '1';
  });
  return page.evaluate(() => document.querySelector('.hero-image.shown').dataset.hero);
}

describe('home screen in the browser', () => {
  it('fills the window without page scrolling and shows the sample data', async () => {
    const { page, problems, close } = await openHome();
    assert.equal(await page.locator('.app-header strong').first().textContent(), 'Morvane-WoW');
    assert.equal(await page.locator('.news-card').count(), 3);
    assert.equal(await page.locator('[data-testid="realm-row"]').count(), 4);
    await page.getByText('131 usuarios online').waitFor();
    const size = await page.evaluate(() => ({
      width: document.documentElement.scrollWidth,
      height: document.documentElement.scrollHeight,
    }));
    assert.deepEqual(size, { width: 1280, height: 760 });
    // Every picture the home screen asks for exists in the build.
    const broken = await page.evaluate(() =>
      [...document.images].filter((img) => img.complete && img.naturalWidth === 0).map((img) => img.src),
    );
    assert.deepEqual(broken, []);
    assert.equal(await shownHero(page), 'background');
    await page.screenshot({ path: screenshotPath('home') });
    assert.deepEqual(problems, []);
    await close();
  });

  it('selects each game in turn, then clears the selection', async () => {
    const { page, problems, close } = await openHome();
    const games = [
      ['cata', 'CATA 4.3.4', 'DESINSTALAR', /Cataclismo/],
      ['pandaria', 'PANDARIA 5.4.8', 'DESCARGAR', /Pandaria/],
      ['wotlk', 'WOTLK 3.3.5A', 'DESCARGAR', /reino progresivo/],
    ];
    for (const [id, title, action, message] of games) {
      await page.getByRole('button', { name: new RegExp(title) }).click();
      assert.equal(await shownHero(page), id);
      assert.match(await page.locator('.hero-band').textContent(), message);
      await page.getByRole('button', { name: action, exact: true }).waitFor();
      const play = page.getByRole('button', { name: 'JUGAR', exact: true });
      assert.equal(await play.isEnabled(), id === 'cata', `JUGAR for ${id}`);
      await page.screenshot({ path: screenshotPath(`home-${id}`) });
    }
    // Start-up asks for cata twice (its own step and refreshAll); each first selection once more.
    assert.deepEqual(
      (await calls(page, 'get_autologin_state')).map((a) => a.game),
      ['cata', 'cata', 'cata', 'pandaria', 'wotlk'],
    );
    await page.getByRole('button', { name: /WOTLK 3.3.5A/ }).click();
    assert.equal(await shownHero(page), 'background');
    await page.getByText('Selecciona un juego de la biblioteca').waitFor();
    assert.deepEqual(problems, []);
    await close();
  });

  it('opens the change list and closes it with Escape', async () => {
    const { page, problems, close } = await openHome();
    await page.getByRole('button', { name: /CATA 4.3.4/ }).click();
    await page.getByRole('button', { name: 'Lista de cambios' }).click();
    const dialog = page.getByRole('dialog', { name: 'Lista de cambios' });
    await dialog.getByText('Correcciones de Alma de Dragón').waitFor();
    await dialog.getByText('Historial de actualizaciones de Cataclysm.').waitFor();
    await page.waitForTimeout(250);
    await page.screenshot({ path: screenshotPath('changelog-cata') });
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    // Without a game: the launcher's own list; a second opening asks the server again.
    await page.getByRole('button', { name: /CATA 4.3.4/ }).click();
    await page.getByRole('button', { name: 'Lista de cambios' }).click();
    await dialog.getByText('Bandeja del sistema y descargas en segundo plano').waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    const changelogRequests = (await calls(page, 'http_get_json')).filter((a) => a.url.includes('/changelog'));
    assert.equal(changelogRequests.length, 2);
    assert.deepEqual(problems, []);
    await close();
  });

  it('opens outside addresses through the native side only', async () => {
    const { page, close } = await openHome();
    const pagesBefore = page.context().pages().length;
    await page.getByRole('button', { name: 'Tienda' }).click();
    await page.locator('.news-card').first().click();
    await page.getByRole('button', { name: 'ENTRAR', exact: true }).click();
    await page.waitForFunction(() => window.__ironvaleMock.calls.filter((c) => c.cmd === 'open_url').length === 3);
    const urls = (await calls(page, 'open_url')).map((a) => a.url);
    assert.match(urls[0], /\/store$/);
    assert.match(urls[1], /\/noticias\/temporada-4-arenas$/);
    assert.match(urls[2], /\/invite\/morvane$/);
    assert.equal(page.context().pages().length, pagesBefore);
    await close();
  });
});

describe('tray page in the browser', () => {
  it('renders the transparent container, and a click brings the launcher back', async () => {
    const { page, problems, close } = await harness.newPage('?mock=1&tray=1');
    const container = page.getByTestId('tray-page');
    await container.waitFor();
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgba(0, 0, 0, 0)');
    await container.click();
    await page.waitForFunction(() => window.__ironvaleMock.calls.some((c) => c.cmd === 'restore_from_tray'));
    assert.equal(await page.locator('.launcher').count(), 0);
    assert.deepEqual(problems, []);
    await close();
  });
});
