import { CircleExclamationPoint, Download, Play, Trash, Zap } from 'lucide-preact';
import type { AutologinState, ClientInstallState, GameId } from '../native/types';

/** The flows behind the buttons; those not present leave their button without an action. */
export interface ActionFlows {
  startPlay?(): void;
  disableAutologin?(): void;
  openDownloadDialog(game: GameId): void;
  openUninstallDialog(): void;
}

interface Props {
  selectedGameId: GameId | null;
  currentGameId: GameId;
  installState: ClientInstallState;
  autologin: AutologinState;
  launchBusy: boolean;
  launchError: string | null;
  loginDialogOpen: boolean;
  uninstalling: boolean;
  downloading: boolean;
  flows: ActionFlows;
}

export function ActionArea(props: Props) {
  const { selectedGameId, installState, autologin, launchBusy, launchError, flows } = props;
  if (!selectedGameId) {
    return (
      <section class="action-area">
        <p class="action-hint">Selecciona un juego de la biblioteca</p>
      </section>
    );
  }
  const installedAndComplete = installState.installed && installState.complete;
  return (
    <section class="action-area">
      <button
        type="button"
        class="btn btn-play"
        disabled={launchBusy || !installState.complete}
        onClick={() => flows.startPlay?.()}
      >
        <Play size={16} />
        {launchBusy ? 'ENTRANDO' : 'JUGAR'}
      </button>
      {autologin.enabled ? (
        <button
          type="button"
          class="btn autologin-status"
          disabled={launchBusy}
          onClick={() => flows.disableAutologin?.()}
        >
          <Zap size={14} />
          <span>AutoLogin</span>
          <span class="autologin-user">{autologin.username}</span>
          <span class="autologin-off">Desactivar</span>
        </button>
      ) : null}
      {launchError && !props.loginDialogOpen ? (
        <div class="error-box" role="alert">
          <CircleExclamationPoint size={16} />
          <span>{launchError}</span>
        </div>
      ) : null}
      {installedAndComplete ? (
        <button
          type="button"
          class="btn btn-danger"
          disabled={props.uninstalling || props.downloading}
          onClick={() => flows.openUninstallDialog()}
        >
          <Trash size={15} />
          {props.uninstalling ? 'BORRANDO' : 'DESINSTALAR'}
        </button>
      ) : (
        <button
          type="button"
          class="btn btn-success"
          disabled={props.downloading}
          onClick={() => flows.openDownloadDialog(props.currentGameId)}
        >
          <Download size={15} />
          {props.downloading ? 'DESCARGANDO' : 'DESCARGAR'}
        </button>
      )}
    </section>
  );
}
