import type { NewsItem } from '../state/api-types';
import { IMAGES } from '../state/catalogue';
import { newsCategory } from '../state/rules';
import { shownText } from '../state/sanitize';

export function NewsCard({ item, onOpen }: { item: NewsItem; onOpen(url: string): void }) {
  return (
    <button type="button" class="news-card" onClick={() => onOpen(item.url)}>
      <img class="news-cover" src={item.coverImage || IMAGES.background} alt="" loading="lazy" draggable={false} />
      <span class="news-body">
        <span class="news-category">{newsCategory(shownText(item.category))}</span>
        <span class="news-title">{shownText(item.title)}</span>
        <span class="news-excerpt">{shownText(item.excerpt)}</span>
      </span>
    </button>
  );
}

interface Props {
  news: NewsItem[];
  launcherVersion: string;
  onOpen(url: string): void;
}

export function NewsSection({ news, launcherVersion, onOpen }: Props) {
  return (
    <section class="news" aria-labelledby="news-heading">
      <div class="news-heading-row">
        <h2 id="news-heading" class="section-heading">
          Ultimas noticias
        </h2>
        <span class="launcher-version">{launcherVersion ? `launcher v${launcherVersion}` : 'launcher'}</span>
      </div>
      <div class="news-grid">
        {news.slice(0, 3).map((item, index) => (
          <NewsCard key={item.url || index} item={item} onOpen={onOpen} />
        ))}
      </div>
    </section>
  );
}
