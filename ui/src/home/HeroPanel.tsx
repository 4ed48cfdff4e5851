import type { GameId } from '../native/types';
import { GAME_CATALOGUE, IMAGES, NO_SELECTION_HERO_MESSAGE, gameEntry } from '../state/catalogue';

interface Props {
  selectedGameId: GameId | null;
}

/** All four pictures stay mounted so that switching games only fades their opacity. */
export function HeroPanel({ selectedGameId }: Props) {
  const layers = [
    { key: 'background', src: IMAGES.background, shown: selectedGameId === null, position: '50% 12%' },
    ...GAME_CATALOGUE.map((game) => ({
      key: game.id,
      src: game.heroCover,
      shown: selectedGameId === game.id,
      position: game.id === 'cata' ? '50% 85%' : '50% 12%',
    })),
  ];
  const message = selectedGameId ? gameEntry(selectedGameId).heroMessage : NO_SELECTION_HERO_MESSAGE;
  return (
    <section class="hero" data-testid="hero">
      {layers.map((layer) => (
        <img
          key={layer.key}
          class={`hero-image${layer.shown ? ' shown' : ''}`}
          data-hero={layer.key}
          src={layer.src}
          alt=""
          decoding="async"
          fetchpriority={layer.shown ? 'high' : 'low'}
          style={{ objectPosition: layer.position }}
          draggable={false}
        />
      ))}
      <div class="hero-band">
        <p>{message}</p>
      </div>
    </section>
  );
}
