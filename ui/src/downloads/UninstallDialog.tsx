import { LoaderCircle, ShieldAlert, TriangleAlert, X } from 'lucide-preact';
import { Modal } from '../app/Modal';

interface Props {
  gamePath: string | null;
  running: boolean;
  error: string | null;
  onConfirm(): void;
  onClose(): void;
}

export function UninstallDialog({ gamePath, running, error, onConfirm, onClose }: Props) {
  return (
    <Modal labelledBy="uninstall-title" class="uninstall-card">
      <header class="dialog-header dialog-header-red">
        <span class="dialog-badge">
          <ShieldAlert size={18} />
        </span>
        <div class="dialog-titles">
          <h2 id="uninstall-title">Desinstalar juego</h2>
          <p>Esta accion borra el cliente descargado y conserva el launcher.</p>
        </div>
        <button type="button" class="icon-button" aria-label="Cerrar" disabled={running} onClick={onClose}>
          <X size={16} />
        </button>
      </header>
      <div class="dialog-body">
        <div class="warning-box">
          <TriangleAlert size={16} />
          <span>
            Se eliminaran los archivos del juego instalados junto al launcher. No se borraran el ejecutable del launcher
            ni su desinstalador.
          </span>
        </div>
        {gamePath ? (
          <div class="detected-path">
            <span class="small-heading">Carpeta detectada</span>
            <code>{gamePath}</code>
          </div>
        ) : null}
        {error ? (
          <div class="error-box" role="alert">
            {error}
          </div>
        ) : null}
        <div class="dialog-buttons">
          <button type="button" class="btn btn-quiet" disabled={running} onClick={onClose}>
            Cancelar
          </button>
          <button type="button" class="btn btn-danger" disabled={running} onClick={onConfirm}>
            {running ? (
              <>
                <LoaderCircle size={16} class="spin" />
                DESINSTALANDO...
              </>
            ) : (
              'DESINSTALAR JUEGO'
            )}
          </button>
        </div>
      </div>
    </Modal>
  );
}
