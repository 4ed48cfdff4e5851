import { RefreshCw, ScrollText, X } from 'lucide-preact';
import { Modal } from '../app/Modal';
import type { ChangelogEntry } from '../state/api-types';
import type { GameEntry } from '../state/catalogue';

function publishedDate(text: string): string {
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? text : date.toLocaleDateString();
}

interface Props {
  game: GameEntry | null;
  entries: ChangelogEntry[];
  loading: boolean;
  error: string | null;
  onRefresh(): void;
  onClose(): void;
}

export function ChangelogDialog({ game, entries, loading, error, onRefresh, onClose }: Props) {
  const badgeStyle = game ? { background: `${game.accent}33`, color: game.accent } : undefined;
  return (
    <Modal labelledBy="changelog-title" class="changelog-card">
      <header class="dialog-header">
        <span class="dialog-badge" style={badgeStyle} data-testid="changelog-badge">
          <ScrollText size={18} />
        </span>
        <div class="dialog-titles">
          <h2 id="changelog-title">Lista de cambios</h2>
          <p>
            {game
              ? `Historial de actualizaciones de ${game.name}.`
              : 'Historial oficial de actualizaciones del launcher.'}
          </p>
        </div>
        <button
          type="button"
          class={`icon-button${loading ? ' spinning' : ''}`}
          aria-label="Actualizar"
          disabled={loading}
          onClick={onRefresh}
        >
          <RefreshCw size={16} />
        </button>
        <button type="button" class="icon-button" aria-label="Cerrar" onClick={onClose}>
          <X size={16} />
        </button>
      </header>
      <div class="dialog-body changelog-body">
        {error ? (
          <div class="error-box" role="alert">
            {error}
          </div>
        ) : null}
        {loading && entries.length === 0 ? <p class="dialog-note">Cargando cambios del launcher...</p> : null}
        {!loading && entries.length === 0 && !error ? (
          <p class="dialog-note">No hay cambios publicados en el CMS.</p>
        ) : null}
        {entries.map((entry, index) => (
          <article key={entry.id ?? index} class="changelog-entry">
            <div class="changelog-meta">
              <span class="version-pill">{`v${entry.version}`}</span>
              <time>{publishedDate(entry.publishedAt)}</time>
            </div>
            <div class="changelog-text">
              <h3>{entry.title}</h3>
              {entry.summary ? <p>{entry.summary}</p> : null}
              <ul>
                {(Array.isArray(entry.changes) ? entry.changes : []).map((change, i) => (
                  <li key={i}>{change}</li>
                ))}
              </ul>
            </div>
          </article>
        ))}
      </div>
    </Modal>
  );
}
