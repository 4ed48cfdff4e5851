import { Download, LoaderCircle, X } from 'lucide-preact';
import { Modal } from '../app/Modal';
import type { ClientManifest } from '../state/api-types';
import { clientFolderName, gameEntry } from '../state/catalogue';
import type { GameId } from '../native/types';

interface Props {
  game: GameId;
  manifest: ClientManifest | null;
  error: string | null;
  selectedLocale: string;
  downloading: boolean;
  onSelectLocale(code: string): void;
  onStart(): void;
  onClose(): void;
}

export function ClientDownloadDialog(props: Props) {
  const { game, manifest, error, selectedLocale, downloading } = props;
  const entry = gameEntry(game);
  const folder = clientFolderName(game);
  const locales = manifest?.locales ?? [];
  const several = locales.length > 1;
  const first = locales[0];
  return (
    <Modal labelledBy="download-title" class="download-card">
      <header class="dialog-header dialog-header-green">
        <span class="dialog-badge">
          <Download size={18} />
        </span>
        <div class="dialog-titles">
          <h2 id="download-title">{`Descargar cliente ${entry.name}`}</h2>
          <p>{several ? 'Elige idioma y prepara una copia limpia del juego.' : 'Prepara una copia limpia del juego.'}</p>
        </div>
        <button type="button" class="icon-button" aria-label="Cerrar" onClick={props.onClose}>
          <X size={16} />
        </button>
      </header>
      <div class="dialog-body">
        {error ? (
          <div class="error-box" role="alert">
            {error}
          </div>
        ) : null}
        <div class="client-summary">
          <div>
            <h3>{`Cliente ${entry.name}`}</h3>
            <p>{`Se descargara en la carpeta ${folder} junto al launcher.`}</p>
          </div>
          <span class="version-pill">{manifest ? manifest.version : error ? 'No disponible' : 'Cargando'}</span>
        </div>
        <div class="locale-grid" role={several ? 'radiogroup' : undefined} aria-label="Idioma">
          {several ? (
            locales.map((locale) => (
              <button
                key={locale.code}
                type="button"
                role="radio"
                aria-checked={locale.code === selectedLocale}
                class={`locale-option${locale.code === selectedLocale ? ' selected' : ''}`}
                onClick={() => props.onSelectLocale(locale.code)}
              >
                <strong>{locale.code}</strong>
                <span>{locale.name}</span>
              </button>
            ))
          ) : manifest || error ? (
            <div class="locale-box">{`Idioma: ${first?.name || first?.code || 'esES'}`}</div>
          ) : (
            <div class="locale-box">Cargando manifest desde Ironvale-CMS...</div>
          )}
        </div>
        <p class="dialog-note">{`Al iniciar, esta ventana se cerrara y el cliente se instalara en la carpeta ${folder} dentro del launcher.`}</p>
        <button type="button" class="btn btn-success btn-wide" disabled={!manifest || downloading} onClick={props.onStart}>
          {downloading ? (
            <>
              <LoaderCircle size={16} class="spin" />
              DESCARGANDO...
            </>
          ) : (
            'INICIAR DESCARGA'
          )}
        </button>
      </div>
    </Modal>
  );
}
