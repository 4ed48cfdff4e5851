import type { Native } from '../native';

/**
 * The tray-status window's page: the whole area brings the launcher back from the tray.
 * The progress card it shows during a download belongs to the download views.
 */
export function TrayStatusPage({ native }: { native: Native }) {
  const restore = () => {
    void native.commands.restoreFromTray().catch(() => undefined);
  };
  return <div class="tray-page" data-testid="tray-page" onClick={restore} />;
}
