import { ArrowDownToLine, CircleArrowUp, Image, Puzzle } from 'lucide-preact';
import type { GameId } from '../native/types';
import type { UpdateInfo } from '../state/api-types';
import type { PackageKind } from '../state/catalogue';
import type { PackageState } from '../state/launcher-state';

interface PackageProps {
  selectedGameId: GameId | null;
  states: Record<PackageKind, PackageState> | null;
  disabled: boolean;
  onInstall(kind: PackageKind): void;
}

const offered = (state: PackageState | undefined) => Boolean(state?.available && !state.installed);

/** The optional packages the selected game can still take, as header buttons. */
export function PackageButtons({ selectedGameId, states, disabled, onInstall }: PackageProps) {
  if (!selectedGameId || !states) return null;
  const textures = selectedGameId === 'cata' && offered(states['textures-hd']);
  const addons = offered(states['addons-pack']);
  if (!textures && !addons) return null;
  const button = (kind: PackageKind, label: string, icon: preact.ComponentChildren) => (
    <button type="button" class="package-button" disabled={disabled} onClick={() => onInstall(kind)}>
      {icon}
      <span>{label}</span>
      <ArrowDownToLine size={12} class="package-mark" />
    </button>
  );
  return (
    <>
      {textures ? button('textures-hd', 'Texturas HD', <Image size={14} />) : null}
      {addons ? button('addons-pack', 'Pack de Addons', <Puzzle size={14} />) : null}
    </>
  );
}

interface UpdateProps {
  offer: UpdateInfo | null;
  installing: boolean;
  status: string | null;
  downloading: boolean;
  onInstall(): void;
}

export function UpdateControl({ offer, installing, status, downloading, onInstall }: UpdateProps) {
  if (installing) return <span class="update-status">{status}</span>;
  if (!offer) return null;
  const title = downloading
    ? 'Espera a que termine la descarga para actualizar'
    : `Nueva versión ${offer.version} disponible - Actualizar`;
  return (
    <button
      type="button"
      class="update-button"
      title={title}
      aria-label="Actualizar launcher"
      disabled={downloading}
      onClick={onInstall}
    >
      <CircleArrowUp size={16} />
    </button>
  );
}
