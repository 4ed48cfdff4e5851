import './home.css';
import type { ClientInstallState, GameId } from '../native/types';
import { GAME_CATALOGUE, type GameEntry } from '../state/catalogue';

interface ItemProps {
  game: GameEntry;
  selected: boolean;
  installed: boolean;
  onSelect(id: GameId): void;
}

export function GameLibraryItem({ game, selected, installed, onSelect }: ItemProps) {
  return (
    <button
      type="button"
      class={`game-item${selected ? ' selected' : ''}`}
      aria-pressed={selected}
      data-game={game.id}
      onClick={() => onSelect(game.id)}
    >
      <img class="game-logo" src={game.cover} alt="" width={52} height={48} draggable={false} />
      <span class="game-text">
        <strong>{game.title}</strong>
        <span class={installed ? 'status-ready' : 'status-missing'}>{installed ? 'LISTO PARA JUGAR' : 'NO INSTALADO'}</span>
      </span>
    </button>
  );
}

interface Props {
  selectedGameId: GameId | null;
  installStates: Record<GameId, ClientInstallState>;
  onSelect(id: GameId): void;
}

export function Library({ selectedGameId, installStates, onSelect }: Props) {
  return (
    <section class="game-library" aria-labelledby="game-heading">
      <h2 id="game-heading" class="small-heading">
        Biblioteca
      </h2>
      <div class="game-list">
        {GAME_CATALOGUE.map((game) => (
          <GameLibraryItem
            key={game.id}
            game={game}
            selected={selectedGameId === game.id}
            installed={installStates[game.id].installed}
            onSelect={onSelect}
          />
        ))}
      </div>
    </section>
  );
}
