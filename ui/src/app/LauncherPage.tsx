import { useEffect } from 'preact/hooks';
import type { Launcher } from '../state/launcher';
import { currentGameId } from '../state/launcher-state';
import { useStore } from '../state/store';
import { gameEntry } from '../state/catalogue';
import { DOWNLOAD_PROGRESS_EVENT } from '../native';
import { Header } from './Header';
import { PanelBoundary } from './PanelBoundary';
import { Library } from '../home/Library';
import { SideLinks } from '../home/SideLinks';
import { ActionArea } from '../home/ActionArea';
import { HeroPanel } from '../home/HeroPanel';
import { NewsSection } from '../home/NewsSection';
import { CommunityPanel } from '../home/CommunityPanel';
import { RealmStatusPanel } from '../home/RealmStatusPanel';
import { ChangelogDialog } from '../home/ChangelogDialog';
import { ClientDownloadDialog } from '../downloads/ClientDownloadDialog';
import { DownloadBanner } from '../downloads/DownloadBanner';
import { PackageButtons, UpdateControl } from '../downloads/HeaderButtons';
import { UninstallDialog } from '../downloads/UninstallDialog';
import { VulkanButton, VulkanDialog } from '../vulkan/VulkanDialog';
import { LoginDialog } from '../play/LoginDialog';
import { TrayHintDialog } from '../play/TrayHintDialog';

export function LauncherPage({ launcher }: { launcher: Launcher }) {
  const state = useStore(launcher.store);
  const game = currentGameId(state);
  const selected = state.selectedGameId ? gameEntry(state.selectedGameId) : null;
  const { native } = launcher;
  const busy = state.downloading || state.repairState.checking || state.repairState.repairing;

  useEffect(() => {
    void launcher.runSettingsEffect();
  }, [launcher, game, state.pendingUpdate, state.updateInstalling]);

  useEffect(() => {
    void launcher.refreshAll();
    void launcher.loadAutologinState(currentGameId(launcher.store.get()));
    const stopTimers = launcher.startTimers(window);
    const stopWatchers = launcher.startWatchers();
    const stopCloseRequests = native.window.onCloseRequested(launcher.onCloseRequested);
    const stopProgress = native.listen(DOWNLOAD_PROGRESS_EVENT, launcher.onDownloadProgress);
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && launcher.handleEscape()) event.preventDefault();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => {
      stopTimers();
      stopWatchers();
      stopCloseRequests();
      stopProgress();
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
        slots={{
          vulkan: (
            <VulkanButton
              hasSelection={state.selectedGameId !== null}
              optimized={state.vulkanConfig.graphicsOptimized}
              onClick={() => void launcher.onVulkanButton()}
            />
          ),
          packages: (
            <PackageButtons
              selectedGameId={state.selectedGameId}
              states={state.selectedGameId ? state.packageStates[state.selectedGameId] : null}
              disabled={busy}
              onInstall={(kind) => launcher.installPackage(kind, launcher.store.get().packageStates[game][kind])}
            />
          ),
          update: (
            <UpdateControl
              offer={state.pendingUpdate}
              installing={state.updateInstalling}
              status={state.updateStatus}
              downloading={state.downloading}
              onInstall={() => void launcher.installUpdate()}
            />
          ),
        }}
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
            startPlay: () => void launcher.startPlay(),
            disableAutologin: () => void launcher.disableAutologin(),
            openDownloadDialog: (id) => void launcher.openDownloadDialog(id),
            openUninstallDialog: launcher.openUninstallDialog,
          }}
        />
      </aside>
      <main class="column column-centre">
        <HeroPanel selectedGameId={state.selectedGameId} />
        <PanelBoundary resetKey={state.news}>
          <NewsSection news={state.news} launcherVersion={state.launcherVersion} onOpen={launcher.openUrl} />
        </PanelBoundary>
      </main>
      <aside class="column column-right">
        <PanelBoundary resetKey={state.communityWidget}>
          <CommunityPanel
            widget={state.communityWidget}
            invite={state.communityInvite}
            hosts={launcher.deployment}
            openUrl={launcher.openUrl}
          />
        </PanelBoundary>
        <PanelBoundary resetKey={state.realms}>
          <RealmStatusPanel realms={state.realms} />
        </PanelBoundary>
      </aside>
      {state.downloadHeader ? (
        <DownloadBanner
          header={state.downloadHeader}
          progress={state.downloadProgress}
          paused={state.paused}
          error={state.downloadError}
          rate={state.downloadRate}
          onPause={() => void launcher.pauseDownload()}
          onResume={() => void launcher.resumeDownload()}
          onCancel={() => void launcher.cancelDownload()}
        />
      ) : null}
      {state.changelogOpen ? (
        <PanelBoundary resetKey={state.changelogEntries}>
          <ChangelogDialog
            game={selected}
            entries={state.changelogEntries[state.changelogKey] ?? []}
            loading={state.changelogLoading}
            error={state.changelogError}
            onRefresh={() => void launcher.refreshChangelog()}
            onClose={launcher.closeChangelog}
          />
        </PanelBoundary>
      ) : null}
      {state.downloadDialogOpen ? (
        <ClientDownloadDialog
          game={state.dialogGameId ?? game}
          manifest={state.dialogManifest}
          error={state.dialogManifestError}
          selectedLocale={state.selectedLocale}
          downloading={state.downloading}
          onSelectLocale={launcher.selectLocale}
          onStart={() => void launcher.startClientInstall()}
          onClose={launcher.closeDownloadDialog}
        />
      ) : null}
      {state.uninstallDialogOpen ? (
        <UninstallDialog
          gamePath={state.installStates[game].gamePath}
          running={state.uninstalling}
          error={state.uninstallError}
          onConfirm={() => void launcher.uninstallClient()}
          onClose={launcher.closeUninstallDialog}
        />
      ) : null}
      {state.vulkanDialogOpen ? (
        <VulkanDialog
          config={state.vulkanConfig}
          support={state.vulkanSupport}
          binary={state.vulkanBinary}
          checking={state.vulkanChecking}
          saving={state.vulkanSaving}
          error={state.vulkanError}
          switchable={state.vulkanSupport?.supported === true && state.vulkanBinary?.available === true}
          onEdit={launcher.editVulkanConfig}
          onSave={() => void launcher.saveVulkanSettings()}
          onClose={launcher.closeVulkanDialog}
        />
      ) : null}
      {state.loginDialogOpen ? (
        <LoginDialog
          form={state.loginForm}
          busy={state.launchBusy}
          error={state.launchError}
          autologinEnabled={state.autologinStates[game].enabled}
          onEdit={launcher.editLoginForm}
          onSubmit={() => void launcher.submitLogin()}
          onDisableAutologin={() => void launcher.disableAutologin()}
          onClose={launcher.closeLoginDialog}
        />
      ) : null}
      {state.trayHintOpen ? <TrayHintDialog onClose={launcher.closeTrayHint} /> : null}
    </div>
  );
}
