import type { ComponentType } from 'preact';
import { Bug, Globe, MessagesSquare, ScrollText, UserPlus } from 'lucide-preact';
import type { ServerLinks } from '../state/api-types';

interface SideLinkProps {
  icon: ComponentType<{ size?: number }>;
  label: string;
  class?: string;
  style?: Record<string, string>;
  suffix?: string;
  onClick(): void;
}

export function SideLink({ icon: Icon, label, class: extra, style, suffix, onClick }: SideLinkProps) {
  return (
    <button type="button" class={`side-link ${extra ?? ''}`} style={style} onClick={onClick}>
      <Icon size={15} />
      <span>{label}</span>
      {suffix ? <span class="side-link-suffix" aria-hidden="true">{suffix}</span> : null}
    </button>
  );
}

interface Props {
  links: ServerLinks;
  accent: string | null;
  openUrl(url: string): void;
  onOpenChangelog(): void;
}

export function SideLinks({ links, accent, openUrl, onOpenChangelog }: Props) {
  return (
    <section class="side-links" aria-labelledby="links-heading">
      <h2 id="links-heading" class="small-heading">
        Enlaces
      </h2>
      <SideLink icon={Globe} label="Pagina web" onClick={() => openUrl(links.website)} />
      <SideLink icon={MessagesSquare} label="Foros" onClick={() => openUrl(links.forum)} />
      <SideLink
        icon={UserPlus}
        label="Registrate"
        class="side-link-register"
        suffix="✦"
        onClick={() => openUrl(links.register)}
      />
      <SideLink icon={Bug} label="Bugreport" onClick={() => openUrl(links.bugreport)} />
      <SideLink
        icon={ScrollText}
        label="Lista de cambios"
        class="side-link-changelog"
        style={accent ? { '--link-accent': accent } : undefined}
        onClick={onOpenChangelog}
      />
    </section>
  );
}
