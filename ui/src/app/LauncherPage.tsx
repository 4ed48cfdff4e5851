import { useEffect } from 'preact/hooks';
import type { Launcher } from '../state/launcher';
import { currentGameId } from '../state/launcher-state';
import { useStore } from '../state/store';
import { gameEntry } from '../state/catalogue';
import { Header } from './Header';
import { Library } from '../home/Library';
import { SideLinks } from '../home/SideLinks';
import { ActionArea } from '../home/ActionArea';
import { HeroPanel } from '../home/HeroPanel';
import { NewsSection } from '../home/NewsSection';
import { CommunityPanel } from '../home/CommunityPanel';
import { RealmStatusPanel } from '../home/RealmStatusPanel';
import { ChangelogDialog } from '../home/ChangelogDialog';

export function LauncherPage({ launcher }: { launcher: Launcher }) {
  const state = useStore(launcher.store);
  const game = currentGameId(state);
  const selected = state.selectedGameId ? gameEntry(state.selectedGameId) : null;
  const { native } = launcher;

  useEffect(() => {
    void launcher.runSettingsEffect();
  }, [launcher, game, state.pendingUpdate, state.updateInstalling]);

  useEffect(() => {
    void launcher.refreshAll();
    void launcher.loadAutologinState(currentGameId(launcher.store.get()));
    const stopTimers = launcher.startTimers(window);
    const stopCloseRequests = native.window.onCloseRequested(launcher.onCloseRequested);
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && launcher.handleEscape()) event.preventDefault();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => {
      stopTimers();
      stopCloseRequests();
      window.removeEventListener('keydown', onKeyDown);
    };
  }, [launcher, native]);

  const minimize = () => void native.commands.minimizeToTray().catch(() => undefined);

  return (
    <div class="launcher">
      <Header
        serverInfo={state.serverInfo}
        windowOps={native.window}
        onRefresh={() => void launcher.refreshAll()}
        onMinimize={minimize}
        openUrl={launcher.openUrl}
      />
      <aside class="column column-left">
        <Library
          selectedGameId={state.selectedGameId}
          installStates={state.installStates}
          onSelect={launcher.selectGame}
        />
        <SideLinks
          links={state.serverInfo.links}
          accent={selected?.accent ?? null}
          openUrl={launcher.openUrl}
          onOpenChangelog={() => void launcher.openChangelog()}
        />
        <ActionArea
          selectedGameId={state.selectedGameId}
          currentGameId={game}
          installState={state.installStates[game]}
          autologin={state.autologinStates[game]}
          launchBusy={state.launchBusy}
          launchError={state.launchError}
          loginDialogOpen={state.loginDialogOpen}
          uninstalling={state.uninstalling}
          downloading={state.downloading}
          flows={{
            openDownloadDialog: (id) => void launcher.openDownloadDialog(id),
            openUninstallDialog: launcher.openUninstallDialog,
          }}
        />
      </aside>
      <main class="column column-centre">
        <HeroPanel selectedGameId={state.selectedGameId} />
        <NewsSection news={state.news} launcherVersion={state.launcherVersion} onOpen={launcher.openUrl} />
      </main>
      <aside class="column column-right">
        <CommunityPanel
          widget={state.communityWidget}
          invite={state.communityInvite}
          hosts={launcher.deployment}
          openUrl={launcher.openUrl}
        />
        <RealmStatusPanel realms={state.realms} />
      </aside>
      {/* The download banner and the download, uninstall, Vulkan, login and tray-hint dialogs mount here. */}
      {state.changelogOpen ? (
        <ChangelogDialog
          game={selected}
          entries={state.changelogEntries[state.changelogKey] ?? []}
          loading={state.changelogLoading}
          error={state.changelogError}
          onRefresh={() => void launcher.refreshChangelog()}
          onClose={launcher.closeChangelog}
        />
      ) : null}
    </div>
  );
}
