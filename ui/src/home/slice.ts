import { fetchJson } from '../native/api';
import type { ChangelogEntry, CommunityInvite, CommunityWidget, NewsItem, RealmStatus } from '../state/api-types';
import type { SliceContext } from '../state/context';
import { communityInviteUrl, communityWidgetUrl, defaultServerInfo, inviteCode, mergeServerConfig } from '../state/rules';
import { dataList, isRecord, records } from '../state/sanitize';

const CHANGELOG_ERROR = 'No se pudo actualizar la lista de cambios.';

/** News, realms, server links, the community widget and the change lists of the home screen. */
export function createHomeSlice(ctx: SliceContext) {
  const { get, set, commands, deployment, api } = ctx;
  let changelogRequestSeq = 0;

  async function loadNews(base?: string): Promise<void> {
    const news = dataList<NewsItem>(await api<unknown>('/api/launcher/news/latest', base)).slice(0, 3);
    set({ news });
  }

  async function loadRealms(base?: string): Promise<void> {
    const realms = dataList<RealmStatus>(await api<unknown>('/api/launcher/realms/status', base));
    set({ realms });
  }

  async function loadServerInfo(base?: string): Promise<void> {
    const response = await api<unknown>('/api/launcher/config', base);
    set({ serverInfo: mergeServerConfig(defaultServerInfo(deployment.webSite), response) });
  }

  async function loadCommunity(): Promise<void> {
    try {
      const answer = await fetchJson<unknown>(commands, communityWidgetUrl(deployment));
      const widget: CommunityWidget | null = isRecord(answer)
        ? { ...answer, members: records((answer as CommunityWidget).members) }
        : null;
      let invite: CommunityInvite | null = null;
      const code = inviteCode(widget?.instant_invite);
      if (code) {
        const found = await fetchJson<unknown>(commands, communityInviteUrl(deployment, code));
        invite = isRecord(found) ? (found as CommunityInvite) : null;
      }
      set({ communityWidget: widget, communityInvite: invite });
    } catch {
      set({ communityWidget: null, communityInvite: null });
    }
  }

  /** Each load carries a token: only the latest one may change the list, the error or the loading flag. */
  async function loadChangelog(expansionId: string, force: boolean): Promise<void> {
    const key = expansionId || 'general';
    set({ changelogError: null });
    if (!force && get().changelogEntries[key]) return;
    const seq = ++changelogRequestSeq;
    set({ changelogLoading: true });
    try {
      const query = expansionId ? `?expansion=${encodeURIComponent(expansionId)}` : '';
      const entries = dataList<ChangelogEntry>(await api<unknown>(`/api/launcher/changelog${query}`));
      if (seq !== changelogRequestSeq) return;
      set((state) => ({ changelogEntries: { ...state.changelogEntries, [key]: entries } }));
    } catch {
      if (seq !== changelogRequestSeq) return;
      set((state) => ({
        changelogEntries: state.changelogEntries[key]
          ? state.changelogEntries
          : { ...state.changelogEntries, [key]: [] },
        changelogError: CHANGELOG_ERROR,
      }));
    } finally {
      if (seq === changelogRequestSeq) set({ changelogLoading: false });
    }
  }

  function openChangelog(): Promise<void> {
    const selected = get().selectedGameId;
    set({ changelogKey: selected ?? 'general', changelogOpen: true });
    return loadChangelog(selected ?? '', true);
  }

  function refreshChangelog(): Promise<void> {
    return loadChangelog(get().selectedGameId ?? '', true);
  }

  function closeChangelog(): void {
    set({ changelogOpen: false });
  }

  return {
    loadNews,
    loadRealms,
    loadServerInfo,
    loadCommunity,
    loadChangelog,
    openChangelog,
    refreshChangelog,
    closeChangelog,
  };
}
