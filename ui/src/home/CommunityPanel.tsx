import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { Deployment } from '../native/deployment';
import type { CommunityInvite, CommunityWidget } from '../state/api-types';
import { guildIconUrl, initial } from '../state/rules';
import { shownText } from '../state/sanitize';

interface Props {
  widget: CommunityWidget | null;
  invite: CommunityInvite | null;
  hosts: Pick<Deployment, 'chatSite' | 'chatCdn' | 'guildId'>;
  openUrl(url: string): void;
}

const MEMBER_ROW_PX = 24;
const MEMBER_GAP_PX = 6;

/** The height of as many whole member rows as fit the space, so no row is ever cut in half. */
function useWholeRows(rows: number) {
  const viewport = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState<number | null>(null);
  useLayoutEffect(() => {
    const element = viewport.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const measure = () => {
      const pitch = MEMBER_ROW_PX + MEMBER_GAP_PX;
      const fit = Math.max(1, Math.floor((element.clientHeight + MEMBER_GAP_PX) / pitch));
      setHeight(Math.min(fit, Math.max(1, rows)) * pitch - MEMBER_GAP_PX);
    };
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    measure();
    return () => observer.disconnect();
  }, [rows]);
  return { viewport, style: height === null ? undefined : { height: `${height}px` } };
}

export function CommunityPanel({ widget, invite, hosts, openUrl }: Props) {
  const guild = invite?.guild ?? null;
  const name = shownText(guild?.name) || shownText(widget?.name) || 'Conectando...';
  const count =
    typeof invite?.approximate_presence_count === 'number'
      ? invite.approximate_presence_count
      : typeof widget?.presence_count === 'number'
        ? widget.presence_count
        : null;
  const members = Array.isArray(widget?.members) ? widget.members.slice(0, 8) : [];
  const inviteUrl = widget?.instant_invite || null;
  const rows = useWholeRows(members.length);
  return (
    <section class="community panel" aria-labelledby="community-name">
      <div class="community-header">
        {guild?.id && guild.icon ? (
          <img class="guild-icon" src={guildIconUrl(hosts, guild.id, guild.icon)} alt="" width={36} height={36} />
        ) : (
          <span class="guild-icon guild-initial" aria-hidden="true">
            {initial(name)}
          </span>
        )}
        <div class="community-title">
          <strong id="community-name">{name}</strong>
          <span>{count !== null ? `${count} usuarios online` : 'Cargando estado...'}</span>
        </div>
      </div>
      <h3 class="small-heading">Miembros online</h3>
      <div class="member-viewport" ref={rows.viewport}>
      <ul class="member-list" style={rows.style}>
        {members.length === 0 ? (
          <li class="member-empty">Cargando miembros...</li>
        ) : (
          members.map((member, index) => (
            <li key={member.id ?? index} class="member">
              {member.avatar_url ? (
                <img class="member-avatar" src={member.avatar_url} alt="" width={24} height={24} loading="lazy" />
              ) : (
                <span class="member-avatar member-initial" aria-hidden="true">
                  {initial(shownText(member.username))}
                </span>
              )}
              <span class="member-name">{shownText(member.username)}</span>
              {shownText(member.game?.name) ? <span class="member-game">{shownText(member.game?.name)}</span> : null}
            </li>
          ))
        )}
      </ul>
      </div>
      <button
        type="button"
        class="btn btn-discord"
        disabled={!inviteUrl}
        onClick={() => inviteUrl && openUrl(inviteUrl)}
      >
        ENTRAR
      </button>
    </section>
  );
}
