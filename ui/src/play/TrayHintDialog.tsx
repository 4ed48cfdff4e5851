import { Minimize2, X } from 'lucide-preact';
import { Modal } from '../app/Modal';

export function TrayHintDialog({ onClose }: { onClose(forGood: boolean): void }) {
  return (
    <Modal labelledBy="tray-hint-title" class="tray-hint-card">
      <header class="dialog-header dialog-header-orange">
        <span class="dialog-badge">
          <Minimize2 size={18} />
        </span>
        <div class="dialog-titles">
          <h2 id="tray-hint-title">El launcher sigue activo</h2>
          <p>Al cerrar la ventana el launcher se oculta a la bandeja del sistema, no se cierra.</p>
        </div>
        <button type="button" class="icon-button" aria-label="Cerrar" onClick={() => onClose(false)}>
          <X size={16} />
        </button>
      </header>
      <div class="dialog-body">
        <p class="dialog-text">
          Las descargas siguen en segundo plano. Usa el icono de la bandeja para volver a abrirlo o salir del todo.
        </p>
        <div class="dialog-buttons">
          <button type="button" class="btn btn-quiet" onClick={() => onClose(true)}>
            Entendido, no volver a mostrar
          </button>
          <button type="button" class="btn btn-brand" onClick={() => onClose(false)}>
            Entendido
          </button>
        </div>
      </div>
    </Modal>
  );
}
