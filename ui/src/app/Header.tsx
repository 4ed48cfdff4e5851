import type { ComponentChildren } from 'preact';
import { Minus, RefreshCw, Square, X } from 'lucide-preact';
import type { WindowOps } from '../native';
import type { ServerInfo } from '../state/api-types';
import { IMAGES } from '../state/catalogue';

export interface HeaderSlots {
  /** The "Vulkan" button of the graphics settings. */
  vulkan?: ComponentChildren;
  /** The optional-package buttons. */
  packages?: ComponentChildren;
  /** The update status text and update button. */
  update?: ComponentChildren;
}

interface Props {
  serverInfo: ServerInfo;
  windowOps: WindowOps;
  onRefresh(): void;
  onMinimize(): void;
  openUrl(url: string): void;
  slots?: HeaderSlots;
}

export function Header({ serverInfo, windowOps, onRefresh, onMinimize, openUrl, slots = {} }: Props) {
  const ignore = (work: Promise<unknown>) => void work.catch(() => undefined);
  // The window has no system frame: the brand block and the empty stretches act as its title bar.
  const dragProps = {
    onMouseDown: (event: MouseEvent) => {
      if (event.button === 0) ignore(windowOps.startDrag());
    },
    onDblClick: () => ignore(windowOps.toggleMaximize()),
  };
  const { links } = serverInfo;
  return (
    <header class="app-header">
      <div class="brand" data-testid="brand" {...dragProps}>
        <img class="brand-icon" src={IMAGES.icon} alt="" width={48} height={32} draggable={false} />
        <div class="brand-text">
          <strong>{serverInfo.serverName}</strong>
          <span>Servidor privado</span>
        </div>
      </div>
      <nav class="header-nav">
        <button type="button" class="nav-link" onClick={() => openUrl(links.store)}>
          Tienda
        </button>
        <button type="button" class="nav-link" onClick={() => openUrl(links.facebook)}>
          Facebook
        </button>
        <button type="button" class="nav-link" onClick={() => openUrl(links.whatsapp)}>
          WhatsApp
        </button>
        {slots.vulkan}
      </nav>
      <div class="drag-region" data-testid="drag-region" {...dragProps} />
      <div class="header-packages">{slots.packages}</div>
      <div class="drag-region" {...dragProps} />
      <div class="header-update">{slots.update}</div>
      <button type="button" class="icon-button" aria-label="Actualizar datos" title="Actualizar datos" onClick={onRefresh}>
        <RefreshCw size={16} />
      </button>
      <div class="window-controls">
        <button type="button" class="window-control" aria-label="Minimizar" onClick={onMinimize}>
          <Minus size={16} />
        </button>
        <button
          type="button"
          class="window-control"
          aria-label="Maximizar"
          onClick={() => ignore(windowOps.toggleMaximize())}
        >
          <Square size={13} />
        </button>
        <button
          type="button"
          class="window-control window-close"
          aria-label="Cerrar"
          onClick={() => ignore(windowOps.close())}
        >
          <X size={16} />
        </button>
      </div>
    </header>
  );
}
