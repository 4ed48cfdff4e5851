import type { DownloadFile, GameId } from '../native/types';

export interface ServerLinks {
  website: string;
  store: string;
  forum: string;
  register: string;
  bugreport: string;
  facebook: string;
  discord: string;
  whatsapp: string;
}

export interface ServerInfo {
  serverName: string;
  publicUrl: string;
  links: ServerLinks;
  lastUpdate: string;
}

export interface NewsItem {
  url: string;
  coverImage?: string | null;
  category: string;
  title: string;
  excerpt: string;
}

export interface FactionBalance {
  alliance: number;
  horde: number;
}

export interface RealmStatus {
  realmId: string | number;
  realmName?: string | null;
  online: boolean;
  factionBalance?: FactionBalance | null;
  expansion?: string | null;
  version?: string | null;
  gamebuild?: number | null;
}

export interface LocaleEntry {
  code: string;
  name: string;
  files: DownloadFile[];
}

export interface ClientManifest {
  version: string;
  baseFiles: DownloadFile[];
  locales: LocaleEntry[];
}

export interface PackageManifest {
  title: string;
  version: string;
  files: DownloadFile[];
  detectionPaths: string[];
  installMarker?: string;
  cleanupPaths: string[];
}

export interface ChangelogEntry {
  id: string | number;
  version: string;
  publishedAt: string;
  title: string;
  summary?: string;
  changes: string[];
}

export interface UpdateInfo {
  available: boolean;
  url: string;
  fileName: string;
  version: string;
  sha256: string;
  size: number;
}

export interface CommunityMember {
  id?: string;
  username: string;
  avatar_url?: string | null;
  game?: { name: string } | null;
}

export interface CommunityWidget {
  name?: string;
  presence_count?: number;
  instant_invite?: string | null;
  members?: CommunityMember[];
}

export interface CommunityInvite {
  guild?: { id?: string; icon?: string | null; name?: string } | null;
  approximate_presence_count?: number;
}

export type { GameId };
