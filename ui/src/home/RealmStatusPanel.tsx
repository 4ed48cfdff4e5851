import type { RealmStatus } from '../state/api-types';
import { IMAGES, gameEntry } from '../state/catalogue';
import { factionShares, realmDisplayName, realmLogo, realmVersionLabel } from '../state/rules';

export function RealmRow({ realm }: { realm: RealmStatus }) {
  const shares = factionShares(realm.factionBalance);
  const version = realmVersionLabel(realm);
  const online = realm.online === true;
  return (
    <li class={`realm-row${online ? ' online' : ''}`} data-testid="realm-row">
      <div class="realm-top">
        <img class="realm-logo" src={gameEntry(realmLogo(realm.expansion)).cover} alt="" width={28} height={31} />
        <span class={`status-dot ${online ? 'on' : 'off'}`} aria-hidden="true" />
        <span class="realm-name">{realmDisplayName(realm)}</span>
        {version ? <span class="realm-version">{version}</span> : null}
        <span class={`realm-state ${online ? 'on' : 'off'}`}>{online ? 'ON' : 'OFF'}</span>
      </div>
      <div class="realm-factions">
        <span class="faction-alliance">
          <img src={IMAGES.alliance} alt="" width={14} height={14} />
          {`Alianza ${shares.alliance}%`}
        </span>
        <span class="faction-horde">
          {`${shares.horde}% Horda`}
          <img src={IMAGES.horde} alt="" width={14} height={14} />
        </span>
      </div>
      <div class="faction-bar" aria-hidden="true">
        <span class="faction-bar-alliance" style={{ width: `${shares.alliance}%` }} />
        <span class="faction-bar-horde" style={{ width: `${shares.horde}%` }} />
      </div>
    </li>
  );
}

export function RealmStatusPanel({ realms }: { realms: RealmStatus[] }) {
  return (
    <section class="realms panel" aria-labelledby="realms-heading">
      <h2 id="realms-heading" class="section-heading">
        Estado de reinos
      </h2>
      <ul class="realm-list">
        {realms.slice(0, 4).map((realm, index) => (
          <RealmRow key={realm.realmId ?? index} realm={realm} />
        ))}
      </ul>
    </section>
  );
}
